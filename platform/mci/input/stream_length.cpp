#include "input/stream_length.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

namespace mci {
namespace {

// Past this a file is played on its guessed length rather than read on: at
// disk speed that is tens of gigabytes.
constexpr auto kMaxMeasuring = std::chrono::seconds(60);
// The files measured last: a player reopens the one it plays, rarely others.
constexpr std::size_t kRemembered = 8;
// What a raw stream's demuxer reads at once while measuring: its own 1 KiB
// makes the reading cost three times as much, and only the parser's frames count.
constexpr int kRawChunk = 1 << 20;

struct StreamExtent {
  std::int64_t start = AV_NOPTS_VALUE;  // the earliest timestamp, in the stream's time base
  std::int64_t duration = 0;
};

struct Measured {
  MediaFile::Identity file;
  std::vector<StreamExtent> streams;
  std::int64_t duration = 0;  // the longest stream's, in AV_TIME_BASE
};

std::mutex rememberedMutex;
std::vector<Measured> remembered;  // oldest first

// What the packets of one stream span. A packet without a timestamp follows
// the one before it, so a stream with none at all is as long as its packets
// together, and one whose timestamps stop short is carried on by the rest.
struct Span {
  std::int64_t first = AV_NOPTS_VALUE;
  std::int64_t end = AV_NOPTS_VALUE;  // of the latest timed packet
  std::int64_t tail = 0;              // of the packets since then

  void add(const AVPacket& packet) {
    const std::int64_t duration = std::max<std::int64_t>(packet.duration, 0);
    const std::int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (ts == AV_NOPTS_VALUE) {
      tail += duration;
      return;
    }
    const std::int64_t earliest = packet.dts != AV_NOPTS_VALUE ? std::min(ts, packet.dts) : ts;
    first = first == AV_NOPTS_VALUE ? earliest : std::min(first, earliest);
    // Untimed packets before the first timed one lie before it, not after.
    end = end == AV_NOPTS_VALUE ? ts + duration : std::max(end, ts + duration);
    tail = 0;
  }
  std::int64_t duration() const { return (end == AV_NOPTS_VALUE ? 0 : end - first) + tail; }
};

}  // namespace

bool lengthIsGuessed(const AVFormatContext* format) {
  return format->duration == AV_NOPTS_VALUE || format->duration <= 0 ||
         format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

bool measureLength(AVFormatContext* format, const MediaFile& file, const std::atomic<bool>& cancel) {
  const std::optional<MediaFile::Identity> identity = file.identity();
  if (!identity) return false;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  // Only a demuxer with options has an AVClass at the head of its data; most lack this one.
  if (format->priv_data && format->iformat->priv_class)
    av_opt_set_int(format->priv_data, "raw_packet_size", kRawChunk, 0);
  const auto deadline = std::chrono::steady_clock::now() + kMaxMeasuring;
  std::vector<Span> spans;
  int ret = 0;
  while ((ret = av_read_frame(format, packet)) >= 0) {
    const auto index = static_cast<std::size_t>(packet->stream_index);
    // A stream may first appear far into the file.
    if (index < format->nb_streams) {
      if (index >= spans.size()) spans.resize(index + 1);
      spans[index].add(*packet);
    }
    av_packet_unref(packet);
    if (cancel.load(std::memory_order_relaxed) || std::chrono::steady_clock::now() > deadline) {
      ret = AVERROR_EXIT;
      break;
    }
  }
  av_packet_free(&packet);
  if (ret == AVERROR_EXIT || cancel.load()) return false;

  Measured measured{*identity, {}, 0};
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const AVRational base = format->streams[i]->time_base;
    measured.streams.push_back({spans[i].first, spans[i].duration()});
    measured.duration = std::max(measured.duration, av_rescale_q(spans[i].duration(), base, AV_TIME_BASE_Q));
  }
  if (measured.duration <= 0) return false;
  std::lock_guard lock(rememberedMutex);
  std::erase_if(remembered, [&](const Measured& m) { return m.file == measured.file; });
  if (remembered.size() >= kRemembered) remembered.erase(remembered.begin());
  remembered.push_back(std::move(measured));
  return true;
}

bool applyMeasuredLength(AVFormatContext* format, const MediaFile& file) {
  const std::optional<MediaFile::Identity> identity = file.identity();
  if (!identity) return false;
  std::lock_guard lock(rememberedMutex);
  const auto it = std::find_if(remembered.begin(), remembered.end(),
                               [&](const Measured& m) { return m.file == *identity; });
  if (it == remembered.end()) return false;
  // The same file probes to the same streams; only those it has are given lengths.
  const std::size_t streams = std::min<std::size_t>(format->nb_streams, it->streams.size());
  for (std::size_t i = 0; i < streams; ++i) {
    AVStream* stream = format->streams[i];
    const StreamExtent& extent = it->streams[i];
    if (extent.duration <= 0) continue;
    stream->duration = extent.duration;
    if (stream->start_time == AV_NOPTS_VALUE) stream->start_time = extent.start;
  }
  format->duration = it->duration;
  format->duration_estimation_method = AVFMT_DURATION_FROM_PTS;
  return true;
}

}  // namespace mci

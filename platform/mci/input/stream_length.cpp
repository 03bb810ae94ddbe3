#include "input/stream_length.h"

#include "input/ffmpeg_input.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>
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

bool remember(Measured measured);

// Containers whose packets carry the timestamps of the whole stream, so that
// the last ones tell where it ends. (A raw stream's come from its parser,
// counted from wherever reading began.)
bool timedContainer(const AVFormatContext* format) {
  const std::string_view name = format->iformat->name;
  return name == "mpeg" || name == "mpegts";
}

// Tails read for the last timestamps, each larger than the one before.
constexpr std::int64_t kTails[] = {2LL << 20, 16LL << 20};

// The streams' lengths from the latest timestamps in the file's tail, against
// the start times the probe found; empty where the tail holds none for a
// stream that has a start, or when the cancel is set.
std::vector<StreamExtent> fromTheTail(FfmpegInput& input, AVPacket* packet, const std::atomic<bool>& cancel) {
  AVFormatContext* format = input.context();
  const std::int64_t size = input.file().size();
  for (const std::int64_t tail : kTails) {
    const std::int64_t from = std::max<std::int64_t>(0, size - tail);
    if (av_seek_frame(format, -1, from, AVSEEK_FLAG_BYTE) < 0) return {};
    std::vector<Span> spans(format->nb_streams);
    while (!cancel.load(std::memory_order_relaxed) && input.readFrame(packet) >= 0) {
      if (static_cast<unsigned>(packet->stream_index) < spans.size()) spans[packet->stream_index].add(*packet);
      av_packet_unref(packet);
    }
    if (cancel.load()) return {};
    std::vector<StreamExtent> extents(format->nb_streams);
    bool complete = true, any = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      const AVStream* stream = format->streams[i];
      if (stream->start_time == AV_NOPTS_VALUE) continue;
      if (spans[i].end == AV_NOPTS_VALUE || spans[i].end <= stream->start_time) {
        complete = false;
        break;
      }
      extents[i] = {stream->start_time, spans[i].end - stream->start_time};
      any = true;
    }
    if (complete && any) return extents;
    if (from == 0) break;
  }
  return {};
}

}  // namespace

bool lengthIsGuessed(const AVFormatContext* format) {
  return format->duration == AV_NOPTS_VALUE || format->duration <= 0 ||
         format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

bool measureLength(FfmpegInput& input, const std::atomic<bool>& cancel) {
  AVFormatContext* format = input.context();
  const std::optional<MediaFile::Identity> identity = input.file().identity();
  if (!identity) return false;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  // Only a demuxer with options has an AVClass at the head of its data; most lack this one.
  if (format->priv_data && format->iformat->priv_class)
    av_opt_set_int(format->priv_data, "raw_packet_size", kRawChunk, 0);
  Measured measured{*identity, {}, 0};
  if (timedContainer(format)) measured.streams = fromTheTail(input, packet, cancel);
  if (!measured.streams.empty()) {
    for (std::size_t i = 0; i < measured.streams.size(); ++i)
      measured.duration = std::max(measured.duration, av_rescale_q(measured.streams[i].duration,
                                                                   format->streams[i]->time_base, AV_TIME_BASE_Q));
    av_packet_free(&packet);
    return remember(std::move(measured));
  }
  if (cancel.load() || (timedContainer(format) && av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE) < 0)) {
    av_packet_free(&packet);
    return false;
  }

  const auto deadline = std::chrono::steady_clock::now() + kMaxMeasuring;
  std::vector<Span> spans;
  int ret = 0;
  while ((ret = input.readFrame(packet)) >= 0) {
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

  for (std::size_t i = 0; i < spans.size(); ++i) {
    const AVRational base = format->streams[i]->time_base;
    measured.streams.push_back({spans[i].first, spans[i].duration()});
    measured.duration = std::max(measured.duration, av_rescale_q(spans[i].duration(), base, AV_TIME_BASE_Q));
  }
  return remember(std::move(measured));
}

namespace {

bool remember(Measured measured) {
  if (measured.duration <= 0) return false;
  std::lock_guard lock(rememberedMutex);
  std::erase_if(remembered, [&](const Measured& m) { return m.file == measured.file; });
  if (remembered.size() >= kRemembered) remembered.erase(remembered.begin());
  remembered.push_back(std::move(measured));
  return true;
}

}  // namespace

std::optional<std::int64_t> measuredMilliseconds(const MediaFile& file) {
  const std::optional<MediaFile::Identity> identity = file.identity();
  if (!identity) return std::nullopt;
  std::lock_guard lock(rememberedMutex);
  for (const Measured& m : remembered)
    if (m.file == *identity) return av_rescale(m.duration, 1000, AV_TIME_BASE);
  return std::nullopt;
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

// The entry points that the fuzz targets drive and that fuzz_replay_test
// replays every kept input through: the layer's own paths, configured as the
// devices configure them, with bounded work per input.
//
// Each returns false when the input made FFmpeg attempt a nested open: the
// open is refused, but that a file can reach one at all is a finding.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "core/device_table.h"
#include "audio/ffmpeg_audio_source.h"
#include "input/ffmpeg_input.h"
#include "video/frame_scaler.h"
#include "mci.h"
#include "core/media_file.h"
#include "midi/smf_reader.h"
#include "video/subtitle_reader.h"
#include "video/subtitle_renderer.h"
#include "video/subtitle_track.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mci::fuzz {

// FFmpeg's log says nothing: a long campaign otherwise writes gigabytes of it.
// The callback holds even where the layer later sets its own level.
inline void quietLogs() {
  av_log_set_level(AV_LOG_QUIET);
  av_log_set_callback([](void*, int, const char*, va_list) {});
}

// The input as a MediaFile opened by path, as the player opens files. One
// memfd per process, rewritten for each input, so nothing touches the disk.
inline MediaFile fileOf(std::span<const std::uint8_t> bytes) {
  static const int fd = memfd_create("mmplay-fuzz", MFD_CLOEXEC);
  MediaFile file;
  if (fd < 0 || ftruncate(fd, 0) != 0) return file;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) return file;
    done += static_cast<std::size_t>(n);
  }
  MediaFile::open("/proc/self/fd/" + std::to_string(fd), file);
  return file;
}

// Reads a bounded number of frames from the start, then again after a seek
// into the middle, as a play and a later seek would.
inline void readSome(PcmSource& source) {
  constexpr std::int64_t kChunk = 1024;
  const int channels = source.format().channels;
  if (channels <= 0) return;
  std::vector<float> buffer(static_cast<std::size_t>(kChunk * channels));
  for (int i = 0; i < 16 && source.read(buffer.data(), kChunk) > 0; ++i) {
  }
  const std::int64_t length = source.lengthFrames();
  if (length > 0 && source.seekFrame(length / 2))
    for (int i = 0; i < 4 && source.read(buffer.data(), kChunk) > 0; ++i) {
    }
}

inline void decodeSound(MediaFile file, FfmpegInput::Kind kind) {
  std::unique_ptr<FfmpegInput> input;
  if (FfmpegInput::open(std::move(file), kind, input)) return;
  std::unique_ptr<FfmpegAudioSource> source;
  if (FfmpegAudioSource::open(std::move(input), -1, source)) return;
  readSome(*source);
}

// The picture's own size (bounded to a large screen, as a window would be) and
// an odd size whose width is no multiple of 16.
inline std::array<QSize, 2> renderSizes(const AVFrame& frame) {
  QSize own(frame.width, frame.height);
  if (std::int64_t(own.width()) * own.height() > 3840LL * 2160) own.scale(3840, 2160, Qt::KeepAspectRatio);
  const QSize odd((own.width() * 3 / 4) | 1, (own.height() * 3 / 4) | 1);
  return {own, odd};
}

// The best video stream decoded for a bounded number of frames under the
// layer's decoder limits, every frame drawn by the device's own scaler.
inline void decodePicture(MediaFile file, FfmpegInput::Kind kind) {
  std::unique_ptr<FfmpegInput> input;
  if (FfmpegInput::open(std::move(file), kind, input)) return;
  AVFormatContext* format = input->context();
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
  CodecContextPtr codec;
  if (input->openDecoder(index, codec)) return;
  std::array<FrameScaler, 2> scalers;  // one a size, as a window keeps its own
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int frames = 0;
  for (int packets = 0; packet && frame && packets < 64 && frames < 8; ++packets) {
    const bool more = av_read_frame(format, packet) >= 0;
    if (more && packet->stream_index != index) {
      av_packet_unref(packet);
      continue;
    }
    avcodec_send_packet(codec.get(), more ? packet : nullptr);
    av_packet_unref(packet);
    while (avcodec_receive_frame(codec.get(), frame) >= 0) {
      ++frames;
      const std::array<QSize, 2> sizes = renderSizes(*frame);
      for (std::size_t i = 0; i < sizes.size(); ++i) scalers[i].render(*frame, sizes[i]);
    }
    if (!more) break;
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
}

// Picture and sound each from an input of their own, as the avivideo device opens them.
inline void decodeBoth(std::span<const std::uint8_t> bytes, FfmpegInput::Kind kind) {
  MediaFile file = fileOf(bytes);
  MediaFile sound;
  const bool reopened = file.isOpen() && file.reopen(sound) == MCIERR_NONE;
  decodePicture(std::move(file), kind);
  if (reopened) decodeSound(std::move(sound), kind);
}

inline bool smf(std::span<const std::uint8_t> bytes) {
  Song song;
  parseSmf(bytes, song);
  return true;
}

inline bool wave(std::span<const std::uint8_t> bytes) {
  const std::uint64_t before = FfmpegInput::nestedOpenAttempts();
  decodeSound(fileOf(bytes), FfmpegInput::Kind::Wave);
  return FfmpegInput::nestedOpenAttempts() == before;
}

inline bool avi(std::span<const std::uint8_t> bytes) {
  const std::uint64_t before = FfmpegInput::nestedOpenAttempts();
  decodeBoth(bytes, FfmpegInput::Kind::Avi);
  return FfmpegInput::nestedOpenAttempts() == before;
}

// The general device's formats, probed among its own list.
inline bool media(std::span<const std::uint8_t> bytes) {
  const std::uint64_t before = FfmpegInput::nestedOpenAttempts();
  decodeBoth(bytes, FfmpegInput::Kind::Media);
  return FfmpegInput::nestedOpenAttempts() == before;
}

// A subtitle file beside a film: read as the player reads one (its character
// set told from its bytes), then drawn at a few times on a small frame.
inline bool subtitles(std::span<const std::uint8_t> bytes) {
  const std::uint64_t before = FfmpegInput::nestedOpenAttempts();
  SubtitleTrack track;
  if (readSubtitleFile(fileOf(bytes), track) == MCIERR_NONE)
    for (std::int64_t ms : {0, 1000, 5000, 60000}) SubtitleRenderer::shared().render(track, ms, QSize(160, 120));
  return FfmpegInput::nestedOpenAttempts() == before;
}

// Every extension the device table knows, in its order.
inline const std::vector<std::string>& extensions() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (const DeviceEntry& entry : deviceTable())
      for (std::string_view ext : entry.extensions) out.emplace_back(ext);
    return out;
  }();
  return all;
}

// The whole open path as the player takes it: the first byte picks the file's
// extension, so the table picks the device; the rest is the file. The device
// is opened, asked its length, seeked into the middle and closed. Needs an
// application object (the avivideo device makes its window).
inline bool open(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  static QTemporaryDir dir;
  const std::vector<std::string>& exts = extensions();
  const QString path = dir.filePath(QStringLiteral("input.") + QString::fromStdString(exts[bytes[0] % exts.size()]));
  {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return true;
    out.write(reinterpret_cast<const char*>(bytes.data() + 1), static_cast<qint64>(bytes.size() - 1));
  }
  const std::uint64_t before = FfmpegInput::nestedOpenAttempts();
  Params params;
  params.element = QFile::encodeName(path).toStdString();
  if (sendCommand(0, Command::MCI_OPEN, params) == MCIERR_NONE) {
    const DeviceId id = params.device;
    Params status;
    status.item = StatusItem::Length;
    if (sendCommand(id, Command::MCI_STATUS, status) == MCIERR_NONE && status.result > 0) {
      Params seek;
      seek.to = status.result / 2;
      sendCommand(id, Command::MCI_SEEK, seek);
    }
    Params close;
    sendCommand(id, Command::MCI_CLOSE, close);
  }
  QCoreApplication::processEvents();
  QFile::remove(path);
  return FfmpegInput::nestedOpenAttempts() == before;
}

}  // namespace mci::fuzz

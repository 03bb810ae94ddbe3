// The entry points that the fuzz targets drive and that fuzz_replay_test
// replays every kept input through: the layer's own paths, configured as the
// devices configure them, with bounded work per input.
//
// Each returns false when the input made FFmpeg attempt a nested open: the
// open is refused, but that a file can reach one at all is a finding.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ffmpeg_audio_source.h"
#include "ffmpeg_input.h"
#include "media_file.h"
#include "smf_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mci::fuzz {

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

// The best video stream decoded for a few frames under the layer's decoder limits.
inline void decodePicture(MediaFile file) {
  std::unique_ptr<FfmpegInput> input;
  if (FfmpegInput::open(std::move(file), FfmpegInput::Kind::Avi, input)) return;
  AVFormatContext* format = input->context();
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
  CodecContextPtr codec;
  if (input->openDecoder(index, codec)) return;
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
    while (avcodec_receive_frame(codec.get(), frame) >= 0) ++frames;
    if (!more) break;
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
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

// Picture and sound each from an input of their own, as the avivideo device opens them.
inline bool avi(std::span<const std::uint8_t> bytes) {
  const std::uint64_t before = FfmpegInput::nestedOpenAttempts();
  MediaFile file = fileOf(bytes);
  MediaFile sound;
  const bool reopened = file.isOpen() && file.reopen(sound) == MCIERR_NONE;
  decodePicture(std::move(file));
  if (reopened) decodeSound(std::move(sound), FfmpegInput::Kind::Avi);
  return FfmpegInput::nestedOpenAttempts() == before;
}

}  // namespace mci::fuzz

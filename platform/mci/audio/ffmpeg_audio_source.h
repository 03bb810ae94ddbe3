// One audio stream of an FfmpegInput as a PcmSource: decoded and converted to
// interleaved float at the stream's own rate and channel count (at most 8;
// channels past the eighth are dropped), seekable to the exact sample.
//
// Frame 0 is the stream's start time unless setOrigin() says otherwise, so a
// device with a picture can put sound and picture on one time line; if the
// sound starts after the origin the gap plays as silence.
//
// Threads: open() and setOrigin() on the opening thread, before the source is
// handed to an AudioEngine; from then on the engine's decoding thread is the
// only caller of format/lengthFrames/seekFrame/read and owns every field.
// format(), lengthFrames(), streamIndex(), timeBase(), startTime() and frameAt()
// read only fields fixed at open and may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "audio/audio_engine.h"
#include "audio/sample_converter.h"
#include "input/ffmpeg_input.h"

struct AVChannelLayout;
struct AVFrame;
struct AVPacket;

namespace mci {

class FfmpegAudioSource : public PcmSource {
 public:
  static constexpr int kMaxChannels = 8;
  static constexpr int kMaxRate = 768000;

  ~FfmpegAudioSource() override;
  FfmpegAudioSource(const FfmpegAudioSource&) = delete;
  FfmpegAudioSource& operator=(const FfmpegAudioSource&) = delete;

  // Takes the input and decodes stream `streamIndex`, or the best audio stream
  // when it is negative. No audio stream, or one with no channels or no rate,
  // or none of whose packets decodes: MCIERR_INVALID_FILE; a codec FFmpeg
  // cannot decode: MCIERR_UNSUPPORTED_FORMAT. The first frame is decoded
  // here, so that a file that opens has sound to play.
  static ErrorCode open(std::unique_ptr<FfmpegInput> input, int streamIndex, std::unique_ptr<FfmpegAudioSource>& out);

  AudioFormat format() const override { return format_; }
  std::int64_t lengthFrames() const override;
  bool seekFrame(std::int64_t frame) override;
  std::int64_t read(float* out, std::int64_t frames) override;

  int streamIndex() const { return index_; }
  AVRational timeBase() const { return timeBase_; }
  // The stream's first timestamp in timeBase(); 0 when the file gives none.
  std::int64_t startTime() const { return startTime_; }
  // Makes frame 0 the sample heard at `pts` (in `base`).
  void setOrigin(std::int64_t pts, AVRational base);
  // The frame of this source heard at `pts` (in `base`); may be negative or past the length.
  std::int64_t frameAt(std::int64_t pts, AVRational base) const;

 private:
  FfmpegAudioSource() = default;

  // Decodes until converted frames are pending; 1 when some are, 0 at the
  // end, <0 on error, AVERROR_INVALIDDATA when the packets stopped decoding.
  int decodeMore();
  // The input has run out: the end, or a failure when the packets before it did not decode.
  int stoppedDecoding();
  // Gives packet_ the timestamp its position in the data chunk says, where that is known.
  void placePacket();
  // Converts frame_ into pending_ (dropping what lies before position_); false when nothing is kept.
  bool takeFrame();

  // Fixed at open (setOrigin aside).
  std::unique_ptr<FfmpegInput> input_;
  int index_ = -1;
  AVRational timeBase_{1, 1};
  std::int64_t startTime_ = 0;
  AudioFormat format_;
  int decodedChannels_ = 0;     // before dropping channels past kMaxChannels
  std::int64_t endFrame_ = 0;   // in 1/rate, on the stream's own time line
  std::int64_t originFrame_ = 0;  // in 1/rate, on the stream's own time line
  // WAVE with fixed-size blocks: where the data starts, so that a packet's
  // position gives its exact timestamp; -1 otherwise.
  std::int64_t dataStart_ = -1;
  int blockAlign_ = 0;
  int blockFrames_ = 0;

  // Decoding thread.
  CodecContextPtr codec_;
  std::unique_ptr<SampleConverter> converter_;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool packetHeld_ = false;  // packet_ still has to go to the decoder
  // The frame that open() decoded, placed only when read() first needs it:
  // a device may set the origin after open.
  AVFrame* probed_ = nullptr;
  bool probing_ = false;     // decodeMore() stops at a frame and keeps it in probed_
  bool probedHeld_ = false;  // probed_ holds a frame
  int badPackets_ = 0;       // damaged packets since the last good frame
  std::vector<float> converted_;  // one decoded frame, all decoded channels
  std::vector<float> pending_;    // output channels, ready for read()
  std::int64_t pendingOffset_ = 0;  // frames of pending_ already read
  std::int64_t silence_ = 0;        // silent frames owed before pending_
  std::int64_t position_ = 0;       // the frame read() returns next
  bool synced_ = false;  // false until a frame's timestamp has placed position_
  static constexpr std::int64_t kUnknown = INT64_MIN;
  std::int64_t nextStart_ = kUnknown;  // where the frame after the last decoded one starts
  bool flushed_ = false;  // the decoder was given the end of the input
  bool ended_ = false;
  int error_ = 0;  // a hard error to report on the next read()
};

}  // namespace mci

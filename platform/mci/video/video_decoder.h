// The video stream of one FfmpegInput: decodes frames in order or from the
// keyframe before a given one, deinterlaces those marked interlaced, and
// scales them to images.
//
// A seek that must decode past its keyframe does it on a second codec
// context with every frame thread the machine lends (opened with the first,
// kept and reused), and the play goes on from there on it up to the next
// keyframe, where the play's own context, on its fewer threads, takes over:
// frame threads cost CPU all the while they decode, so they serve the wait
// of a seek and not the play. The handover feeds the play's context the
// packets since that keyframe and shows nothing twice; frames placed before
// the keyframe come from the seek's context alone, so a leading picture that
// refers across it is whole.
//
// Threads: open() on the caller's thread; then one thread at a time (the
// device's video thread) owns it all. interrupt() and setDeinterlacing() may
// come from any thread.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "input/ffmpeg_input.h"
#include "video/deinterlacer.h"
#include "video/frame_scaler.h"
#include "mci.h"

extern "C" {
#include <libavutil/avutil.h>
}

struct AVFrame;
struct AVPacket;
struct AVStream;
struct AVCodec;

namespace mci {

class VideoDecoder {
 public:
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Opens the best video stream of `input` and decodes its first picture:
  // MCIERR_UNSUPPORTED_FORMAT when there is none that FFmpeg decodes,
  // MCIERR_INVALID_FILE when not one picture of it can be decoded.
  static ErrorCode open(std::unique_ptr<FfmpegInput> input, std::unique_ptr<VideoDecoder>& out);

  AVRational frameRate() const { return fps_; }
  // Where frame 0 lies, in timeBase().
  std::int64_t startTime() const { return start_; }
  AVRational timeBase() const;
  std::int64_t frames() const { return frames_; }
  // The picture's size on square pixels, turned as it is shown.
  QSize naturalSize() const;
  void interrupt() { input_->interrupt(); }
  // Frames decoded from now on (deinterlacer.h); on at the start.
  void setDeinterlacing(bool on) { deinterlacer_.setEnabled(on); }

  // Decodes no more detail than pictures drawn at `size` show. Returns false
  // when the decoder had to be reopened: what it held is gone, seek again.
  bool setDrawSize(QSize size);
  // Where the images are drawn (frame_scaler.h); before the decoding thread starts.
  void setPixelMemory(std::shared_ptr<PixelMemory> memory) { scaler_.setMemory(std::move(memory)); }
  // Playing into a picture that cannot be seen, only a few keyframes a second
  // are decoded; the decoder then lacks their references, so what follows
  // starts from a seek.
  void setPlaying(bool playing);

  // Makes have() the frame shown at `target` (the last one at or before it),
  // decoding on from what is held when that is cheaper than a seek. Returns
  // false when keepGoing() said stop first.
  bool seek(std::int64_t target, const std::function<bool()>& keepGoing);

  // The keyframe at or before `target` in the demuxer's index, else `target`.
  std::int64_t keyframeAtOrBefore(std::int64_t target) const;

  // Decodes the frame after have() unless it is already at hand; false at the end.
  bool decodeAhead();
  bool hasAhead() const { return haveAhead_; }
  std::int64_t aheadIndex() const { return aheadIndex_; }
  void takeAhead();
  std::int64_t haveIndex() const { return haveIndex_; }
  // How many times the decoder was (re)opened: pictures of an older one differ.
  std::uint64_t generation() const { return generation_; }
  // Whether frames now come from the seek's own context (tests).
  bool onSeekContext() const { return lane_ != Lane::Play; }

  // Scales the frame after have() to `size`, ahead of its time; shown() makes it the frame on screen.
  QImage renderAhead(QSize size);
  // have() is on the screen now: a new draw size redraws it.
  void shown();
  // Scales have() (or, with screen, the frame last rendered) to `size`.
  QImage render(QSize size, bool screen = false);

 private:
  VideoDecoder() = default;

  // The detail (lowres) and the shortcuts must be fixed before opening.
  ErrorCode openCodec(int lowres, bool invisible);
  std::int64_t timestampOf(std::int64_t index) const;
  std::int64_t indexOf(std::int64_t timestamp) const;
  bool holdsBefore(std::int64_t target) const { return !needSeek_ && haveIndex_ >= 0 && haveIndex_ <= target; }
  bool cheaperOn(std::int64_t target) const;
  void forgetPosition();
  void seekStream(std::int64_t timestamp, bool past_key = false);
  bool receive(AVFrame* frame, std::int64_t& index);
  bool decode(AVFrame* frame, std::int64_t& index);
  void setSkipFrame(int discard);  // an AVDiscard, on both contexts
  AVCodecContext* receiving() const { return lane_ == Lane::Play ? codec_.get() : seekCodec_.get(); }
  void takeOver();
  void dropHandover();
  bool wanted(const AVPacket& packet);

  std::unique_ptr<FfmpegInput> input_;
  AVStream* stream_ = nullptr;
  int streamIndex_ = -1;
  const AVCodec* codecType_ = nullptr;
  CodecContextPtr codec_;  // the play's
  // Where the play's context has fewer threads than a seek could use; null otherwise.
  CodecContextPtr seekCodec_;
  enum class Lane {
    Play,      // packets to the play's context, frames from it
    Seek,      // both to and from the seek's
    Handover,  // to both (the play's through handoverPackets_), from the seek's until it reaches handoverTime_
  };
  Lane lane_ = Lane::Play;
  // The keyframe where the play's context takes over; while set in Play, its
  // frames placed before it were shown from the seek's and are dropped.
  std::int64_t handoverTime_ = AV_NOPTS_VALUE;
  std::deque<AVPacket*> handoverPackets_;  // since that keyframe, not yet sent to the play's context
  // The seek's threads set up their tables and buffers on their first
  // pictures, which made a 2160p film's first seek twice as slow: they take
  // the next keyframe the play's context decodes, and decode it beside it.
  bool warmSeeks_ = false;
  AVRational fps_{25, 1};
  AVRational frameTime_{1, 25};
  std::int64_t frames_ = 0;
  std::int64_t start_ = 0;
  Orientation turn_;  // set by open()
  int lowres_ = 0;
  bool invisible_ = false;
  bool skipped_ = false;  // frames are being skipped: the decoder's references are incomplete
  // While a seek decodes towards its target: frames placed before this time
  // that nothing refers to are not decoded at all. Only for frames that carry
  // their own times, whose places do not depend on what came out before.
  std::int64_t skipBefore_ = AV_NOPTS_VALUE;
  std::int64_t lastSent_ = -1;  // the frame of the last packet decoded while skipping
  std::uint64_t generation_ = 0;

  AVPacket* packet_ = nullptr;
  AVFrame* have_ = nullptr;    // the latest frame decoded and taken
  AVFrame* ahead_ = nullptr;   // the frame after it, decoded but not taken
  AVFrame* screen_ = nullptr;  // the frame last rendered, for a new draw size
  std::int64_t haveIndex_ = -1;
  std::int64_t aheadIndex_ = -1;
  std::int64_t lastIndex_ = -1;
  std::int64_t firstDts_ = AV_NOPTS_VALUE;  // of the first packet sent since the seek
  std::int64_t lastDts_ = AV_NOPTS_VALUE;   // of the last packet sent
  std::int64_t drainDts_ = AV_NOPTS_VALUE;  // stands in for the packets a draining decoder lacks
  std::int64_t frameTicks_ = 1;  // one frame in the stream's time base
  bool ownTimes_ = false;        // frames carry their presentation times (not an AVI's)
  bool haveAhead_ = false;
  bool inputDone_ = false;  // the demuxer is at its end; the decoder is draining
  bool ended_ = false;      // no more frames until the next seek
  bool needSeek_ = true;

  Deinterlacer deinterlacer_;  // between the decoder and the scaler
  FrameScaler scaler_;
};

}  // namespace mci

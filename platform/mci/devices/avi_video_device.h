// The avivideo device: an AVI's picture and sound. Its time format is frames:
// the position is the index of the frame shown now, the length the number of
// video frames. The clock is the sound being heard (a silent AVI gets silence
// as long as its picture, played on the null output), and the picture follows
// it on a thread of the device's own: each frame is drawn ahead and shown when
// the clock reaches its time; one whose time has wholly passed (the clock more
// than a frame past it) is dropped unseen, never queued up. A picture too
// small to be seen (the one-pixel strip) gets a few keyframes a second at the
// lowest detail, and the clock then says which frame is due; a pause, seek or
// step still shows its frame exactly. An AVI of sound alone plays on the
// engine with neither window nor video thread, in frames of 40 ms.
//
// Threads and ownership:
//  - the user-interface thread calls every Device method and owns held_,
//    serial_, playedTo_, output_ (a QObject living there) and the engine's
//    play state, which it changes only inside clock_.change();
//  - the video thread owns video_ (made by open() before the thread starts;
//    interrupt() alone may come from elsewhere) and the frame counts, reads
//    the engine only through clock_ and starts a play's sound that awaits its
//    first frame through engine_.release() (after a seek the sound waits for
//    the picture), and reaches output_ only through its thread-safe mailbox
//    (present, presented, drawSize);
//  - the engine keeps its own decoding and output threads (sound from a second
//    FfmpegInput on a reopened handle of the file, so the two demux apart).
// The threads meet at the request mailbox (requestMutex_: the latest request
// wins, with a serial per flush), at clock_ and at the output's frame mailbox.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/media_file.h"
#include "devices/engine_device.h"
#include "input/ffmpeg_input.h"
#include "video/video_clock.h"

namespace mci {

class FilmTracks;
class VideoOutput;
class VideoDecoder;

class AviVideoDevice final : public EngineDevice {
 public:
  // `kind` is what the file is opened as; the general device plays its
  // pictures through this one as Kind::Media.
  explicit AviVideoDevice(FfmpegInput::Kind kind = FfmpegInput::Kind::Avi);
  ~AviVideoDevice() override;

  ErrorCode open(MediaFile file) override;
  DeviceCaps caps() const override;
  ErrorCode play(std::function<void()> onEnd) override;
  ErrorCode pause() override;
  ErrorCode stop() override;
  ErrorCode seek(std::int64_t to) override;
  ErrorCode seekExact(std::int64_t to, std::int64_t exact) override;
  ErrorCode step(std::int64_t frames) override;
  ErrorCode setWindow(QWidget* target) override;
  std::int64_t position() const override;
  std::int64_t stopExact() override;
  std::int64_t length() const override { return frames_; }
  ErrorCode chooseTrack(TrackStep step) override;
  ErrorCode capture(bool subtitles, QImage& out) override;
  ErrorCode setDeinterlacing(bool on) override;
  std::int64_t frameRate() const override { return fpsNum_ * 1000 / std::max<std::int64_t>(fpsDen_, 1); }
  ErrorCode showMessage(const std::string& text, std::chrono::milliseconds duration) override;
  // The speed and the loop go to the engine, the audio delay to the picture's
  // clock (the picture runs that far ahead of the sound heard), the subtitle
  // delay to the tracks.
  ErrorCode setViewing(const Viewing& viewing) override;
  Viewing viewing() const override { return viewing_; }
  std::vector<Chapter> chapters() const override;
  // The same in milliseconds from frame 0.
  const std::vector<Chapter>& chapterMs() const { return chapterMs_; }
  // The picture's frame rate as a fraction; fixed by open().
  std::int64_t frameRateNum() const { return fpsNum_; }
  std::int64_t frameRateDen() const { return fpsDen_; }

 private:
  // What the user-interface thread asks of the video thread.
  struct Request {
    std::uint64_t serial = 0;  // bumped by every play, pause, stop, seek and step
    std::int64_t frame = 0;    // show the frame at this index first
    bool run = false;          // then go on, paced by the clock
    std::uint64_t resized = 0;  // bumped when the draw size changes
    bool quit = false;
  };

  ErrorCode openSoundOnly(std::unique_ptr<FfmpegInput> input);
  void hold(std::int64_t frame, bool paused);  // stopped at `frame`, its picture shown
  std::uint64_t post(bool run);  // returns the request's serial
  void videoLoop();
  double clockFrames();  // video thread: the clock, in (fractional) frames
  // Sample frames of the sound against frames of the picture.
  std::int64_t framesToUnits(std::int64_t frames) const override;
  std::int64_t unitsToFrames(std::int64_t units) const override;
  // The sound's sample frame heard with picture `units` shown: the audio delay apart.
  std::int64_t soundFor(std::int64_t units) const;

  const FfmpegInput::Kind kind_;

  // Set by open(), then read-only.
  std::int64_t frames_ = 0;
  std::int64_t fpsNum_ = 25;
  std::int64_t fpsDen_ = 1;
  int rate_ = 1;
  std::vector<Chapter> chapterMs_;

  // User-interface thread, as are EngineDevice's paused_ and engine_'s play state.
  bool moved_ = false;  // a seek or step moved the picture: the next play's sound awaits its frame
  std::int64_t held_ = 0;     // the frame shown while not playing; where a play starts
  std::uint64_t serial_ = 0;  // of the latest request
  mutable std::int64_t playedTo_ = 0;  // the highest position reported in this play: it never goes back
  std::unique_ptr<VideoOutput> output_;
  std::unique_ptr<FilmTracks> tracks_;  // sound and subtitle tracks; null for sound alone
  MediaFile film_;  // a handle of its own on the file, for capture()
  Viewing viewing_;
  std::int64_t delayFrames_ = 0;  // viewing_'s audio delay in sample frames

  // Video thread.
  std::unique_ptr<VideoDecoder> video_;
  std::thread thread_;
  // Frames put on the screen and frames whose time passed before they could
  // be (at a size that can be seen); read by the destructor once the thread is gone.
  std::int64_t framesShown_ = 0;
  std::int64_t framesDropped_ = 0;

  VideoClock clock_;  // the engine's play state against the video thread's reads

  std::mutex requestMutex_;  // guards request_
  std::condition_variable requestWake_;
  Request request_;
};

std::unique_ptr<Device> makeAviVideoDevice();

}  // namespace mci

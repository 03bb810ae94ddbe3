// Plays a PcmSource through an AudioOutput and keeps the clock that every
// device reads its position from: the last frame handed to the output less
// what the output says is still waiting after the one being heard.
//
// Threads and ownership:
//  - the owner's (user-interface) thread calls open/close/play/pause/seek and
//    alone reads and writes state_, heldFrame_, heardFrom_, format_, length_
//    and output_;
//  - the decoding thread owns source_ and is the only one to call it; it acts
//    on seek requests (requestSerial_, requestFrame_, requestSpeed_) and on
//    the loop (loopFrom_, loopTo_), and fills queue_;
//  - the output thread pops queue_, owns the pull state and writes cursor_,
//    ended_ and the clock while the output pulls; the owner writes them only
//    while it does not (before unpausing it, or after pausing it).
// Threads meet only at queue_ (bounded), at the clock and at atomics. Every
// flush bumps the serial: blocks of an older serial are dropped on both
// sides, so a seek never waits for the queue to drain.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/output/audio_output.h"
#include "audio/playback_clock.h"

namespace mci {

// A device's sound, read on the engine's decoding thread.
class PcmSource {
 public:
  virtual ~PcmSource() = default;
  virtual AudioFormat format() const = 0;
  // Total frames of the medium.
  virtual std::int64_t lengthFrames() const = 0;
  // After this, read() returns the sample frame at `frame` exactly.
  virtual bool seekFrame(std::int64_t frame) = 0;
  // Fills up to `frames` frames; returns frames written, 0 at the end, <0 on error.
  virtual std::int64_t read(float* out, std::int64_t frames) = 0;
};

class AudioEngine {
 public:
  AudioEngine() = default;
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // Takes the source and opens the output for its format, paused at frame 0.
  // With no output to be had (MCIERR_NO_AUDIO_OUTPUT) it opens held on a
  // lost one, which a play revives once a server answers.
  ErrorCode open(std::unique_ptr<PcmSource> source, std::unique_ptr<AudioOutput> output);
  void close();

  // Plays from the held frame. onEnd runs on the output thread once the last
  // frame has been heard, at most once per play().
  void play(std::function<void()> onEnd);
  // The same, but the sound is made ready and waits, the clock held, until
  // release(token): a picture moved elsewhere is shown before its sound is
  // heard. It returns at once; a pause, seek or play ends the wait.
  void playAwaiting(std::function<void()> onEnd, std::uint64_t token);
  // Any thread: the sound awaited by `token`'s play starts, once its first
  // blocks are at hand or a short wait has passed. False when that play is
  // no longer waiting (a later command took its place, or it was released).
  bool release(std::uint64_t token);
  // Stops the sound and holds the frame where it stopped; play() resumes
  // from it. An output that can drops what it holds unheard, and the frame
  // being heard is held; one that cannot plays that out, and the frame after
  // it is held.
  void pause();
  // The same, but what the output holds plays out whatever it is, and the
  // frame after it is held: an output that a reopen takes on (the "play only
  // music" switch) goes on from there without a gap.
  void pauseHandingOver();
  // Holds `frame` (clamped to the length); stops if playing.
  void seek(std::int64_t frame);
  // The source's frames go by `speed` times as fast as the output's, at the
  // same pitch (tempo_filter.h); 1 puts nothing in the sound's way. A play
  // goes on at the new speed from the frame being heard. Owner's thread.
  void setSpeed(double speed);
  double speed() const { return speed_; }
  // Plays `from` to `to` (sample frames) over and over: the decoding thread
  // goes back to `from` whenever it reaches `to`, with no gap; `to` <= `from`
  // ends the loop. A play goes on from the frame being heard, so the loop's
  // end holds from the very next frame. Owner's thread.
  void setLoop(std::int64_t from, std::int64_t to);

  // The frame being heard now; rises while playing, never below where play
  // began as heard (a stream the output took over plays out its own sound
  // first). Any thread.
  std::int64_t positionFrames() const { return clock_.read(); }
  // The clock positionFrames() reads, for a reader that must read it under a
  // lock of its own (the picture's clock); it lives as long as the engine.
  const PlaybackClock& clock() const { return clock_; }
  std::int64_t lengthFrames() const { return length_; }
  // Owner's thread.
  bool playing() const { return state_ == State::Playing && !ended_.load() && !failed_.load(); }
  bool ended() const { return ended_.load(); }
  // The last play stopped because the output was lost or the source could not
  // be read on; onEnd has run for it.
  bool failed() const { return failed_.load(); }
  const AudioFormat& format() const { return format_; }
  // Owner's thread: the output's volume, 0..1 (AudioOutput::setVolume); kept
  // for an output opened later.
  void setVolume(double level);
  double volume() const { return output_ ? output_->volume() : volume_; }
  // The same in the commands' thousandths (MCI_SETAUDIO, MCI_STATUS of Volume).
  void setVolumeThousandths(std::int64_t thousandths) { setVolume(static_cast<double>(thousandths) / 1000.0); }
  std::int64_t volumeThousandths() const { return std::llround(volume() * 1000.0); }
  // Owner's thread, before open(): given to every output the engine plays
  // on, which calls it on its own thread when a mixer set the stream's volume.
  void onVolumeChange(std::function<void()> changed) { volumeChanged_ = std::move(changed); }
  // The output can no longer be heard (the sound server went away). Owner's thread.
  bool outputLost() const { return output_ && output_->lost(); }
  // Puts `output` in the place of a lost one, while no play runs on it (a
  // lost play has failed); the position stays. Owner's thread.
  ErrorCode replaceOutput(std::unique_ptr<AudioOutput> output);
  // Before a play: a lost output is replaced by the one the table gives now
  // (a sound server that answers again), else MCIERR_AUDIO_GONE. Owner's thread.
  ErrorCode reviveOutput();

 private:
  enum class State { Closed, Held, Playing };
  struct Block {
    std::uint64_t serial = 0;
    std::int64_t start = 0;  // media frame of data[0]
    std::vector<float> data;
    bool end = false;        // the source has nothing after this block
    bool broken = false;     // an end because the source could not be read on
    double speed = 1.0;      // source frames per output frame
    bool jump = false;       // the source went back to a loop's start for it
  };
  // A stretch of output frames whose source frames rise evenly: each serial
  // starts one, and so does each return to a loop's start.
  struct Segment {
    std::int64_t out = 0;    // output frames of the serial before its first
    std::int64_t media = 0;  // its first source frame
    double speed = 1.0;
    std::uint64_t id = 0;
    bool jump = false;  // a loop's return
  };

  void stopOutput(bool dropping);
  // A play goes on from the frame being heard, with its notice (a new speed, a new loop).
  void restartHere();
  // The part of play() before the output is let go; false when there is
  // nothing more to do (closed, or playing on: only onEnd was taken).
  bool prepare(std::function<void()>& onEnd);
  void waitForStart();
  void decodeLoop();
  // Output thread, under mutex_: the segment being heard and its source frame.
  void reportHeard(std::int64_t waiting);
  void pull(float* out, int frames);
  void flush(std::int64_t frame);
  // Ends the play as failed at `frame`, under mutex_; returns its onEnd.
  std::function<void()> fail(std::int64_t frame);

  // Owner's thread (format_ and length_ are read by the others too, set before they start).
  State state_ = State::Closed;
  std::int64_t heldFrame_ = 0;
  // Where the next play begins as heard: a stream the output took over
  // still plays its own sound ahead of heldFrame_.
  std::int64_t heardFrom_ = 0;
  AudioFormat format_;
  std::int64_t length_ = 0;
  std::unique_ptr<AudioOutput> output_;
  double volume_ = 1.0;
  double speed_ = 1.0;
  std::function<void()> volumeChanged_;

  // Decoding thread.
  std::unique_ptr<PcmSource> source_;
  std::thread decoder_;

  // Shared, under mutex_: the bounded queue and the request that the decoding thread acts on.
  // The queue holds at least this much sound whatever the rate, so that a
  // busy machine may hold the decoding thread back that long unheard.
  static constexpr std::size_t kQueueBlocks = 8;
  static constexpr std::int64_t kQueueMs = 400;
  std::size_t queueBlocks() const {
    const std::int64_t blocks = (kQueueMs * format_.rate / 1000 + kBlockFrames - 1) / kBlockFrames;
    return std::max(kQueueBlocks, static_cast<std::size_t>(blocks));
  }
  // The decoding thread is woken to refill only once the queue has fallen to
  // half, and then fills it whole: a few wake-ups a second in place of one
  // for every pull, with never less than half the queue's sound at hand.
  std::size_t refillBelow() const { return queueBlocks() / 2 + 1; }
  static constexpr std::int64_t kBlockFrames = 1024;
  // A lost output may call pull no more, or pull into nothing; the decoding
  // thread looks for it whenever it wakes, and at least this often.
  static constexpr std::chrono::milliseconds kOutputPoll{200};
  // At most this long play() waits for the first blocks, a file's first read.
  static constexpr std::chrono::milliseconds kFirstBlockWait{50};
  // What play() waits for within that time: the output's first request is
  // filled at once, and what the queue lacked then would be heard as silence.
  // A first request is at most the pulse stream's whole target length
  // (pulse_stream.h); a reopen's is what its parked stream has played out.
  static constexpr std::int64_t kStartMs = 250;
  bool startReady() const;  // under mutex_
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable queued_;  // a block was queued: play() waits for the first ones
  std::deque<Block> queue_;
  std::uint64_t requestSerial_ = 0;
  std::int64_t requestFrame_ = 0;
  double requestSpeed_ = 1.0;
  bool requestRun_ = false;  // the decoder produces only for a playing serial
  std::int64_t loopFrom_ = 0;
  std::int64_t loopTo_ = -1;  // <= loopFrom_: no loop
  bool quit_ = false;

  // Read by any thread. The owner sets playSerial_ (under mutex_) and
  // segmentStart_; cursor_ and ended_ as said at the top.
  std::atomic<std::uint64_t> playSerial_{0};
  std::atomic<std::int64_t> cursor_{0};       // next frame to hand to the output
  std::atomic<std::int64_t> segmentStart_{0};  // where the current play began
  std::atomic<bool> ended_{false};
  // Set by the decoding or output thread, cleared by play().
  std::atomic<bool> failed_{false};
  std::atomic<std::int64_t> failedAt_{0};  // the cursor when the output or the source failed
  PlaybackClock clock_;
  // The play that awaits release(): set by the owner, taken by release() on any
  // thread; the owner's thread ends the wait before it stops the output, so
  // the output is let go or paused by one of them at a time.
  std::mutex gateMutex_;
  std::uint64_t gate_ = 0;  // under gateMutex_: its token, 0 for none
  std::int64_t gateFrame_ = 0;  // under gateMutex_: where that play starts
  std::int64_t gateFrom_ = 0;   // under gateMutex_: and where it begins as heard
  double gateRate_ = 0;         // under gateMutex_: and the clock's rate there (at its speed)
  // Output thread, under mutex_.
  std::uint64_t pullSerial_ = 0;
  std::int64_t pullOffset_ = 0;   // frames of queue_.front() already handed over
  std::int64_t endSilence_ = 0;   // silent frames since the end
  bool endSeen_ = false;
  bool endBroken_ = false;        // the end seen is a source's failure
  std::int64_t outFrames_ = 0;    // frames of the serial handed over
  std::deque<Segment> segments_;  // of the serial, from the one being heard on
  std::uint64_t nextSegment_ = 0;
  std::uint64_t heardSegment_ = 0;
  std::function<void()> onEnd_;  // under mutex_
};

}  // namespace mci

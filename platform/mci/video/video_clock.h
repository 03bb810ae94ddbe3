// The picture's clock: the engine's own PlaybackClock, read by its one rule
// (the frame the output last said was heard, run on at the sound's rate since,
// never past what the output was handed), so that the picture and the
// position read by the user-interface thread are the same clock.
//
// Threads: the user-interface thread attaches the clock before the video thread
// starts, and changes the engine's play state only inside change(); the video
// thread reads now(). mutex_ keeps a read from meeting a play state half
// changed (a seek is a pause and a hold, each a state of the clock's own).
#pragma once

#include <cstdint>
#include <mutex>

#include "audio/playback_clock.h"

namespace mci {

class VideoClock {
 public:
  using Clock = PlaybackClock::Clock;

  // Reads `sound` from now on; it outlives this clock's reads.
  void attach(const PlaybackClock& sound);
  // Runs `change` (which moves the engine) with no read in between.
  template <typename Change>
  void change(Change&& change) {
    std::lock_guard lock(mutex_);
    change();
  }
  // The sample frame of the picture due at `at`: the one heard, plus `offset`
  // (an audio delay: the sound that many frames behind the picture); 0 while
  // nothing is attached.
  std::int64_t now(Clock::time_point at = Clock::now()) const;
  // Owner's thread; the next read takes it.
  void setOffset(std::int64_t offset);

 private:
  mutable std::mutex mutex_;
  const PlaybackClock* sound_ = nullptr;  // under mutex_
  std::int64_t offset_ = 0;               // under mutex_
};

}  // namespace mci

// The frame being heard, read by one rule: where the output last said the
// listener was, advanced at the sound's rate by the time since, never before
// where the play began nor past what the output was handed. A play on a
// stream taken over from a closed output (the "play only music" switch)
// begins, as heard, where that stream's own sound still plays. At a speed other
// than 1 the source's frames go by that many times faster than the output's
// (its rate is the source's frames a second), and a loop's return to its
// start begins the rule again from there.
//
// Threads: any thread sets and reads it; the engine sets it from its owner's
// thread while the output does not pull (hold, start) and from the output's
// thread while it does (heard).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace mci {

class PlaybackClock {
 public:
  using Clock = std::chrono::steady_clock;

  // Stands still at `frame`.
  void hold(std::int64_t frame);
  // Runs from `frame` at `rate` frames a second. `heardFrom` (<= `frame`) is
  // where the listener may still be, the output playing what it holds of the
  // play before this one ahead of `frame`; it reads that until the output
  // first says what it hears, and never less.
  void start(std::int64_t frame, double rate) { start(frame, rate, frame); }
  void start(std::int64_t frame, double rate, std::int64_t heardFrom);
  // While running: the listener hears `frame`, where the source went back to
  // (a loop's start); from it on the frames rise again.
  void jumped(std::int64_t frame, Clock::time_point now = Clock::now());
  // While running: the listener hears `frame` at `now`; `ceiling` is the end of what the output was handed.
  void heard(std::int64_t frame, std::int64_t ceiling, Clock::time_point now = Clock::now());
  std::int64_t read(Clock::time_point now = Clock::now()) const;

 private:
  mutable std::mutex mutex_;
  bool running_ = false;
  bool anchored_ = false;  // heard() came since start()
  std::int64_t frame_ = 0;  // held, or heard at at_
  Clock::time_point at_{};
  double rate_ = 0;
  std::int64_t floor_ = 0;
  std::int64_t ceiling_ = 0;
  // A new report a little behind the last reading must not make the position go back.
  mutable std::int64_t shown_ = 0;
};

}  // namespace mci

// The picture's clock: the sound being heard, in sample frames, carried on by
// the wall clock between the steps in which the output reports it.
//
// Threads: the user-interface thread changes the engine's play state inside
// change(); the video thread reads now() and restarts the clock for each
// request. The engine is asked where it is only under mutex_, so a read never
// meets a play state half changed. Every other field is under mutex_ too.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace mci {

class VideoClock {
 public:
  using Clock = std::chrono::steady_clock;
  using Heard = std::function<std::int64_t()>;

  // `heard` says which sample frame is being heard; `rate` is frames a second.
  void attach(Heard heard, int rate);
  // Runs `change` (which moves the engine) with no read in between.
  template <typename Change>
  void change(Change&& change) {
    std::lock_guard lock(mutex_);
    change();
  }
  // Forgets the steps seen: the next read starts a new run.
  void restart();
  // The sample frame heard at `now`: the last one reported, carried on at the
  // rate for as long as the output's steps take (a stalled output stops the
  // picture soon after), and never going back within a run.
  double now(Clock::time_point now = Clock::now());

 private:
  std::mutex mutex_;
  Heard heard_;
  double rate_ = 1;
  std::int64_t reported_ = -1;    // the position last reported; -1 at a run's start
  Clock::time_point reportedAt_;  // when it last moved
  bool moved_ = false;            // it has moved in this run: it is running
  double step_ = 0;               // seconds between its last two moves
  double shown_ = 0;              // the highest value handed out in this run
};

}  // namespace mci

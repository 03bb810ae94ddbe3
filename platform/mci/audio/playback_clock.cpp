/*
 * Turns scattered reports of the frame heard into a position readable at any moment: heard() and
 * jumped() set an anchor under the mutex, and read() extrapolates from it.
 */
#include "audio/playback_clock.h"

#include <algorithm>
#include <cmath>

namespace mci {

void PlaybackClock::hold(std::int64_t frame) {
  std::lock_guard lock(mutex_);
  running_ = false;
  frame_ = frame;
}

void PlaybackClock::start(std::int64_t frame, double rate, std::int64_t heardFrom) {
  std::lock_guard lock(mutex_);
  running_ = true;
  anchored_ = false;
  frame_ = floor_ = shown_ = std::min(heardFrom, frame);
  ceiling_ = frame;
  rate_ = rate;
}

void PlaybackClock::heard(std::int64_t frame, std::int64_t ceiling, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  anchored_ = true;
  frame_ = frame;
  at_ = now;
  // std::clamp in read() needs a ceiling no lower than the floor.
  ceiling_ = std::max(ceiling, floor_);
}

void PlaybackClock::jumped(std::int64_t frame, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  anchored_ = true;
  // Resetting shown_ lets the reading go back; with the ceiling at `frame`, it stands there until
  // heard() raises it.
  frame_ = floor_ = ceiling_ = shown_ = frame;
  at_ = now;
}

std::int64_t PlaybackClock::read(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!running_) return frame_;
  if (!anchored_) return floor_;
  const double since = std::max(0.0, std::chrono::duration<double>(now - at_).count());
  // From frame 1000 at rate 48000, 0.5 s gives 25000; a ceiling of 20000 then holds the reading at
  // 20000.
  const auto at = frame_ + static_cast<std::int64_t>(std::floor(since * rate_));
  shown_ = std::max(shown_, std::clamp(at, floor_, ceiling_));
  return shown_;
}

}  // namespace mci

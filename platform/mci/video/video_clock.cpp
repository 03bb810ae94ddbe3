/*
 * Reads the attached sound clock, shifted by an offset, under one mutex.
 */
#include "video/video_clock.h"

#include <algorithm>

namespace mci {

void VideoClock::attach(const PlaybackClock& sound) {
  std::lock_guard lock(mutex_);
  sound_ = &sound;
}

std::int64_t VideoClock::now(Clock::time_point at) const {
  std::lock_guard lock(mutex_);
  // Frame 100 with an offset of -300 gives 0, not -200.
  return sound_ ? std::max<std::int64_t>(0, sound_->read(at) + offset_) : 0;
}

void VideoClock::setOffset(std::int64_t offset) {
  std::lock_guard lock(mutex_);
  offset_ = offset;
}

}  // namespace mci

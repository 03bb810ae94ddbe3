/*
 * Reads the attached playback clock under the mutex, giving 0 until attach() has run.
 */
#include "video/video_clock.h"

namespace mci {

void VideoClock::attach(const PlaybackClock& sound) {
  std::lock_guard lock(mutex_);
  sound_ = &sound;
}

std::int64_t VideoClock::now(Clock::time_point at) const {
  std::lock_guard lock(mutex_);
  return sound_ ? sound_->read(at) : 0;
}

}  // namespace mci

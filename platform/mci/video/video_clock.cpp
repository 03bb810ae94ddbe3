#include "video/video_clock.h"

#include <algorithm>

namespace mci {

namespace {

// Carried on at least this far, whatever the steps (the first has no
// predecessor to measure), and at most this far, so that a stalled output
// stops the picture.
constexpr double kMinCarry = 0.04;
constexpr double kMaxCarry = 0.25;

}  // namespace

void VideoClock::attach(Heard heard, int rate) {
  std::lock_guard lock(mutex_);
  heard_ = std::move(heard);
  rate_ = std::max(1, rate);
}

void VideoClock::restart() {
  std::lock_guard lock(mutex_);
  reported_ = -1;
  moved_ = false;
  step_ = 0;
  shown_ = 0;
}

double VideoClock::now(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const std::int64_t heard = heard_ ? heard_() : 0;
  if (heard != reported_) {
    if (reported_ >= 0) {
      if (moved_) step_ = std::chrono::duration<double>(now - reportedAt_).count();
      moved_ = true;
    }
    reported_ = heard;
    reportedAt_ = now;
  }
  double value = static_cast<double>(heard);
  if (moved_) {
    const double carry = std::clamp(step_ * 1.5, kMinCarry, kMaxCarry);
    value += std::min(std::chrono::duration<double>(now - reportedAt_).count(), carry) * rate_;
  }
  shown_ = std::max(value, shown_);
  return shown_;
}

}  // namespace mci

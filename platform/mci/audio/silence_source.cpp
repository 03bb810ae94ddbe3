/*
 * Writes zeros while a position counts up to the length, then returns 0.
 */
#include "audio/silence_source.h"

#include <algorithm>

namespace mci {

bool SilenceSource::seekFrame(std::int64_t frame) {
  at_ = std::clamp<std::int64_t>(frame, 0, length_);
  return true;
}

std::int64_t SilenceSource::read(float* out, std::int64_t frames) {
  // At frame 90 of 100, a request for 64 gets 10.
  const std::int64_t n = std::clamp<std::int64_t>(length_ - at_, 0, frames);
  std::fill(out, out + n, 0.0f);
  at_ += n;
  return n;
}

}  // namespace mci

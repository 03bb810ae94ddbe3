/*
 * Reads pass through to the inner source until it returns 0, then zeros follow until the position
 * reaches the padded length. A seek decides which of the two the next read starts with.
 */
#include "audio/padded_source.h"

#include <algorithm>

namespace mci {

PaddedSource::PaddedSource(std::unique_ptr<PcmSource> inner, std::int64_t length)
    : inner_(std::move(inner)), innerLength_(inner_->lengthFrames()), length_(std::max(length, innerLength_)) {}

bool PaddedSource::seekFrame(std::int64_t frame) {
  at_ = std::clamp<std::int64_t>(frame, 0, length_);
  innerDone_ = at_ >= innerLength_;
  return innerDone_ || inner_->seekFrame(at_);
}

std::int64_t PaddedSource::read(float* out, std::int64_t frames) {
  if (!innerDone_) {
    const std::int64_t n = inner_->read(out, frames);
    if (n < 0) return n;
    if (n > 0) {
      at_ += n;
      return n;
    }
    innerDone_ = true;
  }
  // Negative once the sound has run past length_, and the read then ends with 0.
  frames = std::min(frames, length_ - at_);
  if (frames <= 0) return 0;
  std::fill(out, out + frames * format().channels, 0.0f);
  at_ += frames;
  return frames;
}

}  // namespace mci

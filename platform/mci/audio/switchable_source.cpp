/*
 * Forwards to a current source while offer() leaves a replacement in a locked slot. Each seek and
 * read first calls takePending(), which swaps the replacement in once it has been sought to at_.
 */
#include "audio/switchable_source.h"

namespace mci {

SwitchableSource::SwitchableSource(std::unique_ptr<PcmSource> first)
    : format_(first->format()), length_(first->lengthFrames()), current_(std::move(first)) {}

bool SwitchableSource::offer(std::unique_ptr<PcmSource> next) {
  if (!next || next->format().rate != format_.rate || next->format().channels != format_.channels) return false;
  std::lock_guard lock(mutex_);
  // A second offer before the next read or seek replaces the first.
  pending_ = std::move(next);
  return true;
}

void SwitchableSource::takePending() {
  std::unique_ptr<PcmSource> next;
  {
    // Held only for the move, so offer() does not wait for the seek below.
    std::lock_guard lock(mutex_);
    next = std::move(pending_);
  }
  // A track that cannot reach this point leaves the sound as it was.
  if (next && next->seekFrame(at_)) current_ = std::move(next);
}

bool SwitchableSource::seekFrame(std::int64_t frame) {
  // Set first, so that a pending track is tried at the new position.
  at_ = frame;
  takePending();
  return current_->seekFrame(frame);
}

std::int64_t SwitchableSource::read(float* out, std::int64_t frames) {
  takePending();
  const std::int64_t n = current_->read(out, frames);
  if (n > 0) at_ += n;
  return n;
}

}  // namespace mci

// Moving within the medium without leaving the mode it plays in.
#include <algorithm>

#include "media_player.h"

void TMediaPlayer::MoveTo(std::int64_t to) {
  requireOpen();
  const mci::Mode before = Mode();
  Seek(std::clamp<std::int64_t>(to, 0, Length()));
  if (error_ != mci::MCIERR_NONE) return;
  // A seek leaves the device stopped.
  if (before == mci::Mode::Playing) {
    startPlay();
  } else if (before == mci::Mode::Paused) {
    mci::Params params;
    send(mci::Command::MCI_PAUSE, params);
  }
}

std::int64_t TMediaPlayer::FrameRate() const { return device_ ? status(mci::StatusItem::FrameRate) : 0; }

#include "media_player.h"

std::int64_t TMediaPlayer::Volume() const {
  requireOpen();
  return status(mci::StatusItem::Volume);
}

void TMediaPlayer::setVolume(std::int64_t thousandths) {
  requireOpen();
  mci::Params params;
  params.volume = thousandths;
  // A volume is no command of the bar's: the last one's result stays in Error().
  mci::sendCommand(device_, mci::Command::MCI_SETAUDIO, params);
}

void TMediaPlayer::ChooseTrack(mci::TrackStep step) {
  requireOpen();
  mci::Params params;
  params.track = step;
  // As a volume: no command of the bar's, so Error() keeps the last one's result.
  mci::sendCommand(device_, mci::Command::MCI_TRACK, params);
}

void TMediaPlayer::setDeinterlacing(bool on) {
  requireOpen();
  mci::Params params;
  params.deinterlace = on;
  mci::sendCommand(device_, mci::Command::MCI_DEINTERLACE, params);
}

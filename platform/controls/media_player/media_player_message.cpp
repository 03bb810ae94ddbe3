#include "media_player.h"

void TMediaPlayer::ShowMessage(const QString& text, int ms) {
  if (!device_ || !hasVideo_) return;
  mci::Params params;
  params.text = text.toStdString();
  params.duration = ms;
  mci::sendCommand(device_, mci::Command::MCI_MESSAGE, params);
}

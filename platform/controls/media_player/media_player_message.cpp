/*
 * Captures the picture and shows text over it, for an open device with video; otherwise nothing is
 * sent. Failures are ignored and error_ stays as it was.
 */
#include "media_player.h"

#include <QImage>

QImage TMediaPlayer::Picture(bool subtitles) const {
  QImage picture;
  if (!device_ || !hasVideo_) return picture;
  mci::Params params;
  params.picture = &picture;
  params.subtitles = subtitles;
  mci::sendCommand(device_, mci::Command::MCI_CAPTURE, params);
  return picture;
}

void TMediaPlayer::ShowMessage(const QString& text, int ms) {
  if (!device_ || !hasVideo_) return;
  mci::Params params;
  params.text = text.toStdString();
  params.duration = ms;
  mci::sendCommand(device_, mci::Command::MCI_MESSAGE, params);
}

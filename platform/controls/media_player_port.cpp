/*
 * Presents a media player control through the TPlayerPort interface. Queries are answered from the
 * player at the moment of the call, its StateChanged is passed on as the port's own signal, and
 * button presses go to KeyboardPress inside RunGuarded.
 */
#include "media_player_port.h"

#include "application.h"

TMediaPlayerPort::TMediaPlayerPort(TMediaPlayer* player) : TPlayerPort(player), player_(player) {
  connect(player, &TMediaPlayer::StateChanged, this, &TPlayerPort::StateChanged);
}

bool TMediaPlayerPort::IsOpen() const { return player_->DeviceID() != 0; }
mci::Mode TMediaPlayerPort::Mode() const { return player_->Mode(); }
QString TMediaPlayerPort::FileName() const { return player_->FileName(); }

bool TMediaPlayerPort::ShowsPicture() const {
  // A player with a Display set answers false here, even when it has video.
  return IsOpen() && player_->HasVideo() && !player_->Display();
}

std::optional<std::int64_t> TMediaPlayerPort::microseconds(std::int64_t time) const {
  if (!IsOpen() || mci::timeFormat(player_->DeviceName().toStdString()) != mci::TimeFormat::Milliseconds)
    return std::nullopt;
  // For example, 1500 ms becomes 1500000; a device counting in another format has given nullopt
  // above.
  return time * 1000;
}

std::optional<std::int64_t> TMediaPlayerPort::LengthMicroseconds() const { return microseconds(player_->Length()); }
std::optional<std::int64_t> TMediaPlayerPort::PositionMicroseconds() const {
  return microseconds(player_->Position());
}

void TMediaPlayerPort::Press(TMPBtnType button) {
  RunGuarded([this, button] { player_->KeyboardPress(button); });
}

QWidget* TMediaPlayerPort::Window() const { return player_->window(); }

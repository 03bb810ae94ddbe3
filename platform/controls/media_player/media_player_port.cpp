/*
 * Presents the player to outside callers in microseconds and fractions, converting to and from the
 * device's own units. The player's signals drive it: StateChanged first brings a new device up to
 * date and is then passed on. The port owns the volume and deinterlacing setting, which outlive
 * any one device: they can be set with none open and are handed to the next.
 */
#include "media_player/media_player_port.h"

#include <algorithm>
#include <cmath>

#include "application.h"

namespace {

// Frame rates are in thousandths of a frame per second, so frames times this, divided by the rate,
// gives microseconds: 25 frames at 25000 make 1000000.
constexpr std::int64_t kMicrosecondsPer1000s = 1'000'000'000;

}  // namespace

TMediaPlayerPort::TMediaPlayerPort(TMediaPlayer* player) : TPlayerPort(player), player_(player) {
  // The volume goes to a new device before anyone hears of it.
  connect(player, &TMediaPlayer::StateChanged, this, &TMediaPlayerPort::deviceChanged);
  connect(player, &TMediaPlayer::StateChanged, this, &TPlayerPort::StateChanged);
  connect(player, &TMediaPlayer::Moved, this, [this] { emit Seeked(PositionMicroseconds().value_or(0)); });
  // A close and reopen that carries the stop point over is not announced as an end and a new
  // start.
  connect(player, &TMediaPlayer::Opened, this, [this](bool carried) {
    if (!carried) emit Opened();
  });
  connect(player, &TMediaPlayer::Closing, this, [this](bool carried) {
    if (!carried) emit Closing();
  });
  connect(player, &TMediaPlayer::Changed, this, &TMediaPlayerPort::changed);
}

bool TMediaPlayerPort::IsOpen() const { return player_->DeviceID() != 0; }
mci::Mode TMediaPlayerPort::Mode() const { return player_->Mode(); }
QString TMediaPlayerPort::FileName() const { return player_->FileName(); }

bool TMediaPlayerPort::ShowsPicture() const {
  return IsOpen() && player_->HasVideo() && !player_->Display();
}

std::optional<std::int64_t> TMediaPlayerPort::microseconds(std::int64_t time) const {
  if (!IsOpen()) return std::nullopt;
  switch (mci::timeFormat(player_->DeviceName().toStdString()).value_or(mci::TimeFormat::Frames)) {
    case mci::TimeFormat::Milliseconds: return time * 1000;
    case mci::TimeFormat::Frames: {
      const std::int64_t rate = player_->FrameRate();
      if (rate <= 0) return std::nullopt;
      return static_cast<std::int64_t>(static_cast<double>(time) * kMicrosecondsPer1000s / static_cast<double>(rate));
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> TMediaPlayerPort::LengthMicroseconds() const {
  // Length raises without a device, so this check has to come before the call.
  if (!IsOpen()) return std::nullopt;
  return microseconds(player_->Length());
}

std::optional<std::int64_t> TMediaPlayerPort::PositionMicroseconds() const {
  return microseconds(player_->Position());
}

// Follows the same path as Space on the bar: the button must be shown and enabled, and the mark
// does not move.
void TMediaPlayerPort::Press(TMPBtnType button) {
  RunGuarded([this, button] { player_->KeyboardPress(button); });
}

bool TMediaPlayerPort::CanSeek() const { return LengthMicroseconds().value_or(0) > 0; }

void TMediaPlayerPort::SeekMicroseconds(std::int64_t to) {
  // A positive length in microseconds also means that a device counting in frames has a usable
  // rate.
  if (!CanSeek()) return;
  to = std::max<std::int64_t>(to, 0);
  // The result is truncated: 1500000 gives 1500 milliseconds, or at a rate of 25000 it gives 37
  // frames, not 37.5.
  std::int64_t units = to / 1000;
  if (mci::timeFormat(player_->DeviceName().toStdString()) == mci::TimeFormat::Frames)
    units = static_cast<std::int64_t>(static_cast<double>(to) * static_cast<double>(player_->FrameRate()) /
                                      kMicrosecondsPer1000s);
  RunGuarded([this, units] { player_->MoveTo(units); });
  ShowPosition();
}

void TMediaPlayerPort::SetVolume(double level) {
  // std::clamp lets a NaN through, and rounding one gives no defined number.
  if (std::isnan(level)) return;
  // Rounded to what the device takes: 0.4567 becomes 457, volume_ 0.457, and the message says 46
  // %.
  const std::int64_t thousandths = std::llround(std::clamp(level, 0.0, 1.0) * 1000.0);
  const bool changed = thousandths != volumeThousandths_;
  volumeThousandths_ = thousandths;
  volume_ = static_cast<double>(thousandths) / 1000.0;
  if (IsOpen()) {
    player_->setVolume(thousandths);
    volumeGivenTo_ = player_->DeviceID();
  }
  if (changed) emit VolumeChanged();
  ShowMessage(QStringLiteral("Volume: %1 %").arg(std::llround(volume_ * 100)));
}

void TMediaPlayerPort::SetDeinterlacing(bool on) {
  deinterlacing_ = on;
  if (IsOpen()) player_->setDeinterlacing(on);
}

void TMediaPlayerPort::deviceChanged() {
  const mci::DeviceId device = player_->DeviceID();
  if (device == 0) return;
  // A new file starts at 1x; the switch's reopen keeps the speed.
  if (const std::int64_t rate = player_->Viewing().speed; rate != rateSeen_) {
    rateSeen_ = rate;
    emit RateChanged();
  }
  if (device == volumeGivenTo_) return;
  // Noted before the calls below, so that a StateChanged raised by either would end at the check
  // above.
  volumeGivenTo_ = device;
  player_->setVolume(volumeThousandths_);
  player_->setDeinterlacing(deinterlacing_);
}

// A volume set in the desktop's mixer is the run's from then on; a length
// measured, a track chosen or a chapter reached is told as any new state is.
void TMediaPlayerPort::changed(mci::Change change) {
  if (!IsOpen()) return;
  if (change != mci::Change::Volume) {
    emit StateChanged();
    return;
  }
  const std::int64_t now = player_->Volume();
  // Also stops the echo of a volume set through SetVolume, which stored the same value already.
  if (now == volumeThousandths_) return;
  volumeThousandths_ = now;
  volume_ = static_cast<double>(now) / 1000.0;
  emit VolumeChanged();
}

void TMediaPlayerPort::ChooseTrack(mci::TrackStep step) {
  if (IsOpen()) player_->ChooseTrack(step);
}

QWidget* TMediaPlayerPort::Window() const { return player_->window(); }

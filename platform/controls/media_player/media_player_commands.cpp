// The media player's operations: the commands it sends its device, and what
// it reads back. The bar, its buttons and their rules are in media_player.cpp.
#include "media_player.h"

#include <optional>

#include "exceptions.h"
#include "file_name.h"

namespace {

const QString kNoDevice = QStringLiteral("No MCI device open");

QString messageFor(mci::ErrorCode code) {
  if (auto text = mci::errorText(code)) return QString::fromStdString(*text);
  return QStringLiteral("Unknown error code");
}

// The layer's device that a chosen type asks for; none for the automatic choice.
std::optional<mci::DeviceType> layerType(TMediaPlayer::TMPDeviceTypes type) {
  switch (type) {
    case TMediaPlayer::dtWaveAudio: return mci::DeviceType::WaveAudio;
    case TMediaPlayer::dtSequencer: return mci::DeviceType::Sequencer;
    case TMediaPlayer::dtAVIVideo: return mci::DeviceType::AviVideo;
    case TMediaPlayer::dtAutoSelect: break;
  }
  return std::nullopt;
}

}  // namespace

void TMediaPlayer::requireOpen() const {
  if (!device_) throw EMCIDeviceError(kNoDevice);
}

// Records the result in error_ and emits StateChanged whether or not the command worked. Commands
// that must not touch either go to mci::sendCommand directly.
mci::ErrorCode TMediaPlayer::send(mci::Command command, mci::Params& params) {
  error_ = mci::sendCommand(device_, command, params);
  emit StateChanged();
  return error_;
}

// A failed query reads as 0. Neither error_ nor StateChanged is touched, so slots of StateChanged
// can ask for the position or mode without setting off another signal.
std::int64_t TMediaPlayer::status(mci::StatusItem item) const {
  mci::Params params;
  params.item = item;
  if (mci::sendCommand(device_, mci::Command::MCI_STATUS, params) != mci::MCIERR_NONE) return 0;
  return params.result;
}

bool TMediaPlayer::can(mci::Capability capability) const {
  mci::Params params;
  params.capability = capability;
  return mci::sendCommand(device_, mci::Command::MCI_GETDEVCAPS, params) == mci::MCIERR_NONE && params.result != 0;
}

// Returns the answer to the first attempt, so a refused display is reported even when the fallback
// to the device's own window works.
mci::ErrorCode TMediaPlayer::applyDisplay() {
  mci::Params params;
  params.window = display_;
  const mci::ErrorCode code = mci::sendCommand(device_, mci::Command::MCI_WINDOW, params);
  if (code != mci::MCIERR_NONE && display_) {
    // A refused target is dropped for good, so later opens use the device's own window.
    display_ = nullptr;
    mci::Params own;
    mci::sendCommand(device_, mci::Command::MCI_WINDOW, own);
  }
  return code;
}

// Closes the old device first, then raises if the new one cannot be had. device_ is set before the
// abilities are asked for, since can sends to it, and the abilities before afterOpen, which needs
// them. StateChanged goes out before Opened, so its slots have dealt with the new device by the
// time the open is announced.
void TMediaPlayer::Open(TResume resume) {
  Close();
  mci::Params params;
  params.element = EncodeFileName(fileName_).toStdString();
  params.resume = resume == TResume::AtStopPoint;
  // The layer posts them, so never inside a command, and only while this device is open.
  params.changed = [self = QPointer<TMediaPlayer>(this)](mci::Change change) {
    if (self) emit self->Changed(change);
  };
  error_ = mci::sendCommand(0, mci::Command::MCI_OPEN, params);
  if (error_ != mci::MCIERR_NONE) throw EMCIDeviceError(messageFor(error_));
  device_ = params.device;

  // The request names no type; the layer reports the one it opened. With dtWaveAudio chosen, a
  // file that opens as another type is closed again and the open fails. The close bypasses Close,
  // as this device was never announced and needs no Closing signal.
  if (const auto wanted = layerType(deviceType_); wanted && params.deviceType != mci::deviceName(*wanted)) {
    mci::Params close;
    mci::sendCommand(device_, mci::Command::MCI_CLOSE, close);
    device_ = 0;
    error_ = mci::MCIERR_NO_DEVICE_FOR_TYPE;
    throw EMCIDeviceError(messageFor(error_));
  }

  abilities_ = {.canPlay = can(mci::Capability::CanPlay),
                .canRecord = can(mci::Capability::CanRecord),
                .canEject = can(mci::Capability::CanEject),
                .canStep = can(mci::Capability::CanStep)};
  deviceName_ = QString::fromStdString(params.deviceType);
  hasVideo_ = can(mci::Capability::HasVideo);
  // A refused display does not fail the open; the code returned is ignored here.
  if (hasVideo_) applyDisplay();
  // The viewing settings survive only a reopen at the stop point; any other open starts from the
  // defaults.
  applyViewing(resume == TResume::AtStopPoint ? viewing_ : TViewing{});
  ruled_ = media_buttons::afterOpen(abilities_, Mode() == mci::Mode::Playing);
  refreshButtons();
  emit StateChanged();
  emit Opened(resume == TResume::AtStopPoint);
}

// Closing goes out while device_ is still set, so its slots can still query the device. If the
// layer refuses the close, device_ and the rest stay as they were. Otherwise StateChanged comes
// twice: from send with device_ still set, and at the end with it cleared.
void TMediaPlayer::Close(TResume resume) {
  if (!device_) return;
  emit Closing(resume == TResume::AtStopPoint);
  mci::Params params;
  params.keepStop = resume == TResume::AtStopPoint;
  if (send(mci::Command::MCI_CLOSE, params) != mci::MCIERR_NONE) return;
  device_ = 0;
  deviceName_.clear();
  abilities_ = {};
  hasVideo_ = false;
  ruled_ = {};
  refreshButtons();
  emit StateChanged();
}

void TMediaPlayer::Play() {
  requireOpen();
  // Rewinds only on an exact match: at 5000 of 5000 play starts over, at 4999 it goes on from
  // there.
  if (autoRewind_ && Position() == Length()) seekTo(mci::SeekTo::Start);
  startPlay();
  // Other failures of a play are only recorded; this one the user can mend.
  if (error_ == mci::MCIERR_AUDIO_GONE) throw EMCIDeviceError(messageFor(error_));
}

void TMediaPlayer::startPlay() {
  mci::Params params;
  // The device is captured by value because the notice is delivered later, when device_ may
  // already be another one.
  params.notify = [self = QPointer<TMediaPlayer>(this), device = device_](mci::Notice notice) {
    if (!self) return;
    // A notice may come from inside another command (a play cut short); taking
    // it up afterwards keeps OnNotify's slots from re-entering the layer then.
    QMetaObject::invokeMethod(
        self.data(), [self, device, notice] { self->noticeArrived(device, notice); }, Qt::QueuedConnection);
  };
  send(mci::Command::MCI_PLAY, params);
}

// If device 3 is closed and 4 opened before a queued notice of 3 arrives, it is dropped here.
// OnNotify comes last, so its slots see the new notifyValue_ and button set.
void TMediaPlayer::noticeArrived(mci::DeviceId device, mci::Notice notice) {
  if (device != device_) return;  // from a device closed since
  notifyValue_ = notice;
  // The mode is read now, not when the notice was sent, so a play started in between keeps its
  // buttons.
  ruled_ = media_buttons::afterNotice(ruled_, abilities_, notice, Mode());
  refreshButtons();
  emit StateChanged();
  emit OnNotify();
}

void TMediaPlayer::Pause() {
  requireOpen();
  // Pause also resumes. It calls startPlay rather than Play, so no automatic rewind takes place
  // and a failure is recorded without being raised.
  if (Mode() == mci::Mode::Paused) {
    startPlay();
    return;
  }
  mci::Params params;
  send(mci::Command::MCI_PAUSE, params);
}

void TMediaPlayer::Stop() {
  requireOpen();
  mci::Params params;
  send(mci::Command::MCI_STOP, params);
}

// StateChanged follows every attempt, Moved only a seek that worked.
void TMediaPlayer::seekTo(mci::SeekTo where) {
  requireOpen();
  mci::Params params;
  params.seekTo = where;
  if (send(mci::Command::MCI_SEEK, params) == mci::MCIERR_NONE) emit Moved();
}

void TMediaPlayer::Next() { seekTo(mci::SeekTo::End); }
void TMediaPlayer::Previous() { seekTo(mci::SeekTo::Start); }

void TMediaPlayer::Seek(std::int64_t to, TResume resume) {
  requireOpen();
  mci::Params params;
  params.to = to;
  params.resume = resume == TResume::AtStopPoint;
  if (send(mci::Command::MCI_SEEK, params) == mci::MCIERR_NONE) emit Moved();
}

void TMediaPlayer::stepBy(std::int64_t frames) {
  requireOpen();
  mci::Params params;
  params.frames = frames;
  if (send(mci::Command::MCI_STEP, params) == mci::MCIERR_NONE) emit Moved();
}

void TMediaPlayer::Step() { stepBy(1); }
void TMediaPlayer::Back() { stepBy(-1); }

void TMediaPlayer::StartRecording() {
  requireOpen();
  mci::Params params;
  send(mci::Command::MCI_RECORD, params);
}

void TMediaPlayer::Eject() {
  requireOpen();
  mci::Params params;
  params.doorOpen = true;
  send(mci::Command::MCI_SET_DOOR, params);
}

std::int64_t TMediaPlayer::Position() const { return device_ ? status(mci::StatusItem::Position) : 0; }

// Raises with no device open, where Position gives 0, so callers that may run without a device
// must check first.
std::int64_t TMediaPlayer::Length() const {
  requireOpen();
  return status(mci::StatusItem::Length);
}

mci::Mode TMediaPlayer::Mode() const {
  return device_ ? static_cast<mci::Mode>(status(mci::StatusItem::Mode)) : mci::Mode::NotReady;
}

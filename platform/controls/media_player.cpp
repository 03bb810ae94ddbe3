/*
 * Turns presses on the bar and calls from the form into commands for one device of the multimedia
 * layer, and keeps the buttons in step with the answers. A press is checked in ButtonClick or
 * KeyboardPress, goes through press and carryOut to an operation such as Play, and the button
 * rules then work out ruled_ anew. Operations hand their command to send, which records error_ and
 * emits StateChanged; status reads bypass it. device_ ties all this together: 0 means none is
 * open, and Open must fill it before asking for abilities. A play's end comes back as a queued
 * call to noticeArrived.
 */
#include "media_player.h"

#include "application.h"

#include <QAccessible>
#include <QKeyEvent>
#include <algorithm>
#include <optional>

#include "accessibility.h"
#include "exceptions.h"
#include "file_name.h"
#include "media_player_port.h"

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

TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent) {
  accessibility::install();
  setFocusPolicy(Qt::StrongFocus);
  for (int i = 0; i < kMediaButtonCount; ++i) {
    const auto kind = static_cast<TMPBtnType>(i);
    auto* button = new TMPButton(kind, this);
    // ButtonClick can raise, and Qt does not support exceptions leaving a slot, so the press runs
    // inside RunGuarded.
    connect(button, &QAbstractButton::clicked, this, [this, kind] { RunGuarded([this, kind] { ButtonClick(kind); }); });
    buttons_.at(i) = button;
  }
  resize(sizeHint());
  // Must follow the loop, since it dereferences all nine entries of buttons_.
  refreshButtons();
  port_ = new TMediaPlayerPort(this);
}

TMediaPlayer::~TMediaPlayer() {
  // Close emits StateChanged, which must not reach slots while the control is being torn down.
  blockSignals(true);
  try {
    Close();
  } catch (...) {
    // Nothing to report to while being destroyed.
  }
}

void TMediaPlayer::setDisplay(QWidget* target) {
  display_ = target;
  if (device_ && hasVideo_) error_ = applyDisplay();
  emit StateChanged();
}

void TMediaPlayer::setAutoEnable(bool on) {
  autoEnable_ = on;
  refreshButtons();
}

void TMediaPlayer::setVisibleButtons(TButtonSet buttons) {
  visible_ = buttons;
  // A hidden button cannot bear the mark, so it moves to the first shown one in enum order: with
  // Stop and Next left visible, a mark on Play goes to Stop. With nothing visible it stays put,
  // and KeyboardPress ignores it.
  if (!visible_.contains(marked_)) {
    for (int i = 0; i < kMediaButtonCount; ++i) {
      if (visible_.contains(static_cast<TMPBtnType>(i))) {
        marked_ = static_cast<TMPBtnType>(i);
        break;
      }
    }
  }
  refreshButtons();
}

void TMediaPlayer::setColoredButtons(TButtonSet buttons) {
  colored_ = buttons;
  refreshButtons();
}

void TMediaPlayer::setEnabledButtons(TButtonSet buttons) {
  enabled_ = buttons;
  refreshButtons();
}

// ruled_ is kept apart from enabled_ so that neither overwrites the other. If the rules allow Play
// and Next and the form enables Play and Stop, only Play is usable.
TButtonSet TMediaPlayer::UsableButtons() const { return autoEnable_ ? ruled_ * enabled_ : enabled_; }

void TMediaPlayer::requireOpen() const {
  if (!device_) throw EMCIDeviceError(kNoDevice);
}

mci::ErrorCode TMediaPlayer::send(mci::Command command, mci::Params& params) {
  error_ = mci::sendCommand(device_, command, params);
  emit StateChanged();
  return error_;
}

// Calls the layer directly: through send, a StateChanged slot that reads Mode() would set itself
// off again. A refused read gives 0, which callers cannot tell from a real 0.
std::int64_t TMediaPlayer::status(mci::StatusItem item) const {
  mci::Params params;
  params.item = item;
  if (mci::sendCommand(device_, mci::Command::MCI_STATUS, params) != mci::MCIERR_NONE) return 0;
  return params.result;
}

// A refused question counts as "cannot".
bool TMediaPlayer::can(mci::Capability capability) const {
  mci::Params params;
  params.capability = capability;
  return mci::sendCommand(device_, mci::Command::MCI_GETDEVCAPS, params) == mci::MCIERR_NONE && params.result != 0;
}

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
  // The first command's result, even when the fallback to the device's own window went through, so
  // that setDisplay can record the refusal.
  return code;
}

void TMediaPlayer::Open() {
  Close();
  mci::Params params;
  params.element = EncodeFileName(fileName_).toStdString();
  error_ = mci::sendCommand(0, mci::Command::MCI_OPEN, params);
  if (error_ != mci::MCIERR_NONE) throw EMCIDeviceError(messageFor(error_));
  device_ = params.device;

  // The type can only be checked once the layer has picked a device. The close goes past send, so
  // error_ ends up holding the type mismatch and not the close's result.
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
  // The result is dropped on purpose of the flow here: a refused display target does not make the
  // open fail.
  if (hasVideo_) applyDisplay();
  ruled_ = media_buttons::afterOpen(abilities_, Mode() == mci::Mode::Playing);
  refreshButtons();
  emit StateChanged();
}

void TMediaPlayer::Close() {
  if (!device_) return;
  mci::Params params;
  // A refused close keeps the device and its buttons as they were, with the reason in error_.
  if (send(mci::Command::MCI_CLOSE, params) != mci::MCIERR_NONE) return;
  device_ = 0;
  deviceName_.clear();
  abilities_ = {};
  hasVideo_ = false;
  ruled_ = {};
  refreshButtons();
  // send has already emitted once while device_ still held the old id; from this emission on,
  // Mode() reads NotReady.
  emit StateChanged();
}

void TMediaPlayer::Play() {
  requireOpen();
  // At position 5000 of 5000 this seeks to the start first; at 4999 it plays on. error_ then holds
  // the play's result, not the seek's.
  if (autoRewind_ && Position() == Length()) seekTo(mci::SeekTo::Start);
  startPlay();
}

void TMediaPlayer::startPlay() {
  mci::Params params;
  // The QPointer covers a control destroyed before the notice comes. The device id is captured
  // now, so that noticeArrived can tell a notice of an earlier device from one of the current
  // device.
  params.notify = [self = QPointer<TMediaPlayer>(this), device = device_](mci::Notice notice) {
    if (!self) return;
    // A notice may come from inside another command (a play cut short); taking
    // it up afterwards keeps OnNotify's slots from re-entering the layer then.
    QMetaObject::invokeMethod(
        self.data(), [self, device, notice] { self->noticeArrived(device, notice); }, Qt::QueuedConnection);
  };
  send(mci::Command::MCI_PLAY, params);
}

void TMediaPlayer::noticeArrived(mci::DeviceId device, mci::Notice notice) {
  if (device != device_) return;  // from a device closed since
  notifyValue_ = notice;
  // The mode is read on delivery, not when the notice was raised. The buttons are renewed before
  // OnNotify, so its slots see the new set.
  ruled_ = media_buttons::afterNotice(ruled_, abilities_, notice, Mode());
  refreshButtons();
  emit StateChanged();
  emit OnNotify();
}

void TMediaPlayer::Pause() {
  requireOpen();
  if (Mode() == mci::Mode::Paused) {
    // Resumes without Play's rewind check, and asks for a completion notice again.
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

void TMediaPlayer::seekTo(mci::SeekTo where) {
  requireOpen();
  mci::Params params;
  params.seekTo = where;
  send(mci::Command::MCI_SEEK, params);
}

void TMediaPlayer::Next() { seekTo(mci::SeekTo::End); }
void TMediaPlayer::Previous() { seekTo(mci::SeekTo::Start); }

void TMediaPlayer::Seek(std::int64_t to) {
  requireOpen();
  mci::Params params;
  params.to = to;
  send(mci::Command::MCI_SEEK, params);
}

void TMediaPlayer::stepBy(std::int64_t frames) {
  requireOpen();
  mci::Params params;
  params.frames = frames;
  send(mci::Command::MCI_STEP, params);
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

std::int64_t TMediaPlayer::Length() const {
  requireOpen();
  return status(mci::StatusItem::Length);
}

mci::Mode TMediaPlayer::Mode() const {
  return device_ ? static_cast<mci::Mode>(status(mci::StatusItem::Mode)) : mci::Mode::NotReady;
}

bool TMediaPlayer::carryOut(TMPBtnType button) {
  switch (button) {
    case btPlay: Play(); break;
    case btPause: Pause(); break;
    case btStop: Stop(); break;
    case btNext: Next(); break;
    case btPrev: Previous(); break;
    case btStep: Step(); break;
    case btBack: Back(); break;
    case btRecord: StartRecording(); break;
    case btEject: Eject(); break;
  }
  // Relies on each operation leaving its last command's result in error_.
  return error_ == mci::MCIERR_NONE;
}

void TMediaPlayer::press(TMPBtnType button, media_buttons::Press how) {
  requireOpen();
  const bool succeeded = carryOut(button);
  // The rules work on ruled_, not on UsableButtons(), so a button left out of EnabledButtons for a
  // while is not lost from the rules' own state.
  ruled_ = media_buttons::afterPress(ruled_, button, abilities_, succeeded, how);
  refreshButtons();
}

void TMediaPlayer::ButtonClick(TMPBtnType button) {
  if (!visible_.contains(button) || !UsableButtons().contains(button)) return;
  // Before the press, so the mark moves even when the command fails or raises.
  setMark(button);
  press(button, media_buttons::Press::Mouse);
}

void TMediaPlayer::KeyboardPress(TMPBtnType button) {
  // UsableButtons is not consulted: with no device open, a greyed Play gets through and press
  // raises.
  if (!visible_.contains(button) || !enabled_.contains(button)) return;
  press(button, media_buttons::Press::Keyboard);
}

void TMediaPlayer::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left: moveMark(-1); return;
    case Qt::Key_Right: moveMark(+1); return;
    case Qt::Key_Space:
      // Held down, Space would press again and again; one press per stroke.
      if (!event->isAutoRepeat()) RunGuarded([this] { KeyboardPress(marked_); });
      return;
    default: QWidget::keyPressEvent(event);
  }
}

void TMediaPlayer::setMark(TMPBtnType button) {
  if (button == marked_) return;
  const TMPBtnType before = marked_;
  marked_ = button;
  buttons_.at(before)->update();
  buttons_.at(marked_)->update();
  // The buttons never take the real focus, so assistive technology has to be told that the mark
  // moved.
  if (hasFocus() && QAccessible::isActive()) {
    QAccessibleEvent focus(buttons_.at(marked_), QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
  }
}

// Over the shown buttons, stopping at either end.
void TMediaPlayer::moveMark(int direction) {
  // Hidden buttons are skipped, greyed ones are not, as the keyboard may press them. With only
  // Play, Stop and Eject shown, Right from Stop (2) passes 3 to 7 and lands on Eject (8).
  for (int i = marked_ + direction; i >= 0 && i < kMediaButtonCount; i += direction) {
    if (visible_.contains(static_cast<TMPBtnType>(i))) {
      setMark(static_cast<TMPBtnType>(i));
      return;
    }
  }
}

void TMediaPlayer::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  buttons_.at(marked_)->update();
}

void TMediaPlayer::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  buttons_.at(marked_)->update();
}

void TMediaPlayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutButtons();
}

void TMediaPlayer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Showing the control again after a Close does not reopen the device.
  if (autoOpen_ && !autoOpened_) {
    autoOpened_ = true;  // once, even when it raises
    Open();
  }
}

void TMediaPlayer::refreshButtons() {
  const TButtonSet usable = UsableButtons();
  for (TMPButton* button : buttons_) {
    button->setHidden(!visible_.contains(button->Kind()));
    button->setEnabled(usable.contains(button->Kind()));
    // A change of ColoredButtons alters neither visibility nor enabled state, so the repaint is
    // asked for explicitly.
    button->update();
  }
  layoutButtons();
}

// The shown buttons share the width evenly, the odd pixels spread among them.
void TMediaPlayer::layoutButtons() {
  int shown = 0;
  for (int i = 0; i < kMediaButtonCount; ++i) shown += visible_.contains(static_cast<TMPBtnType>(i)) ? 1 : 0;
  // Also keeps the divisions below from dividing by zero.
  if (shown == 0) return;
  int slot = 0;
  for (TMPButton* button : buttons_) {
    if (!visible_.contains(button->Kind())) continue;
    // One button's right edge is the next one's left, so no gap or overlap arises. At 298 pixels
    // with nine shown, the edges fall at 0, 33, 66 and so on to 264 and 298: eight buttons of 33
    // and a last one of 34.
    const int left = slot * width() / shown;
    const int right = (slot + 1) * width() / shown;
    button->setGeometry(left, 0, right - left, height());
    ++slot;
  }
}

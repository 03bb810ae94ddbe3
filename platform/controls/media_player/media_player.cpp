/*
 * Turns clicks and keys on the bar into device commands and keeps the buttons' state in step. A
 * click enters through ButtonClick and Space through KeyboardPress; both end in press, which runs
 * the command and then lets the media_buttons rules work out the next ruled_ set. The setters of
 * the button sets store their value and call refreshButtons, which hides, enables and lays out the
 * buttons. The bar itself holds the keyboard focus, and marked_ tells which button Space presses.
 */
#include "media_player.h"

#include "application.h"

#include <QAccessible>
#include <QKeyEvent>

#include "application/accessibility.h"
#include "media_player/media_player_port.h"

TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent) {
  accessibility::install();
  setFocusPolicy(Qt::StrongFocus);
  for (int i = 0; i < kMediaButtonCount; ++i) {
    const auto kind = static_cast<TMPBtnType>(i);
    auto* button = new TMPButton(kind, this);
    connect(button, &QAbstractButton::clicked, this, [this, kind] { RunGuarded([this, kind] { ButtonClick(kind); }); });
    buttons_.at(i) = button;
  }
  resize(sizeHint());
  // Every entry of buttons_ must be filled by now, as refreshButtons uses them all.
  refreshButtons();
  port_ = new TMediaPlayerPort(this);
}

TMediaPlayer::~TMediaPlayer() {
  // Close emits signals, and with them blocked no slot is called on a half-destroyed player.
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
  // A hidden button cannot keep the mark, so it goes to the first shown one. If none is shown, the
  // mark stays where it was.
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

// With autoEnable_ on, a button must be in both sets: what the rules allow and what the program
// has enabled. Otherwise the rules are ignored.
TButtonSet TMediaPlayer::UsableButtons() const { return autoEnable_ ? ruled_ * enabled_ : enabled_; }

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
  return error_ == mci::MCIERR_NONE;
}

void TMediaPlayer::press(TMPBtnType button, media_buttons::Press how) {
  requireOpen();
  const bool succeeded = carryOut(button);
  // Reached only when the command did not raise; an exception leaves ruled_ as it was.
  ruled_ = media_buttons::afterPress(ruled_, button, abilities_, succeeded, how);
  refreshButtons();
}

void TMediaPlayer::ButtonClick(TMPBtnType button) {
  if (!visible_.contains(button) || !UsableButtons().contains(button)) return;
  // The mark moves before the command runs, so it stays on the clicked button even if the command
  // raises.
  setMark(button);
  press(button, media_buttons::Press::Mouse);
}

void TMediaPlayer::KeyboardPress(TMPBtnType button) {
  // Only enabled_ is tested, not ruled_, so a key can press a button that the automatic rules have
  // greyed.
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
  // The widget focus does not move between buttons, so assistive tools have to be told of the new
  // mark here.
  if (hasFocus() && QAccessible::isActive()) {
    QAccessibleEvent focus(buttons_.at(marked_), QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
  }
}

// Over the shown buttons, stopping at either end.
void TMediaPlayer::moveMark(int direction) {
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
    button->update();
  }
  layoutButtons();
}

// The shown buttons share the width evenly, the odd pixels spread among them.
void TMediaPlayer::layoutButtons() {
  int shown = 0;
  for (int i = 0; i < kMediaButtonCount; ++i) shown += visible_.contains(static_cast<TMPBtnType>(i)) ? 1 : 0;
  if (shown == 0) return;
  int slot = 0;
  for (TMPButton* button : buttons_) {
    if (!visible_.contains(button->Kind())) continue;
    // Each right edge is the next left edge, so no gaps arise. Three buttons in 100 pixels start
    // at 0, 33 and 66 and are 33, 33 and 34 wide.
    const int left = slot * width() / shown;
    const int right = (slot + 1) * width() / shown;
    button->setGeometry(left, 0, right - left, height());
    ++slot;
  }
}

/*
 * Filters the whole application's events and turns a few of them into player actions. An event is
 * first placed by its top-level window: the picture's window, the main window or neither. Keys
 * then go through the key table with the shared KeyState, while double-clicks and wheel steps act
 * in the picture's window alone. Returning true keeps an event from the widget it was meant for.
 */
#include "player_input.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

#include "player_port.h"

namespace desktop {

PlayerInput::PlayerInput(TPlayerPort* player, QWidget* window) : QObject(window), player_(player) {
  qApp->installEventFilter(this);
}

bool PlayerInput::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::MouseButtonDblClick && type != QEvent::Wheel &&
      type != QEvent::Close)
    return false;
  if (!player_ || !watched->isWidgetType()) return false;
  QWidget* window = static_cast<QWidget*>(watched)->window();
  const bool inPicture = window->property(mci::kPictureWindowProperty).toBool();
  if (type == QEvent::Close) {
    // Only reported, not consumed, so the window still receives its close event.
    if (inPicture && watched == window) emit PictureClosed();
    return false;
  }
  // Dialogs and other top-level windows keep their keys.
  if (!inPicture && window != parent()) return false;
  KeyContext context{*player_, *window, state_};
  if (type == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const KeyBinding* row = FindKey(*key, inPicture);
    if (!row) return false;
    // A held key whose row does not repeat is still consumed, so its repeats never reach the
    // focused control.
    if (row->repeats || !key->isAutoRepeat()) row->act(context);
    // An offer to go on is Enter's alone: any other key lets the film play from where it is.
    state_.offer.reset();
    return true;
  }
  if (!inPicture) return false;
  if (type == QEvent::MouseButtonDblClick) {
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    ToggleFullScreen(context);
    return true;
  }
  // A standard wheel notch is 120, so 240 gives two steps up and -120 one down.
  const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / QWheelEvent::DefaultDeltasPerStep;
  if (steps != 0) ChangeVolume(context, steps * kVolumeStep);
  return true;
}

}  // namespace desktop

/*
 * Watches key presses across the application and turns media keys into button presses on the
 * player. Those landing in the owning window or a picture window are consumed; other events pass
 * on untouched.
 */
#include "media_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <optional>

#include "player_port.h"

namespace {

std::optional<TMPBtnType> buttonFor(int key, const TPlayerPort& player) {
  switch (key) {
    case Qt::Key_MediaPlay: return btPlay;
    case Qt::Key_MediaPause: return btPause;
    // The toggle key depends on the mode: Pause while playing, Play in every other mode, paused
    // included.
    case Qt::Key_MediaTogglePlayPause: return player.Mode() == mci::Mode::Playing ? btPause : btPlay;
    case Qt::Key_MediaStop: return btStop;
    case Qt::Key_MediaNext: return btNext;
    case Qt::Key_MediaPrevious: return btPrev;
    default: return std::nullopt;
  }
}

}  // namespace

MediaKeys::MediaKeys(TPlayerPort* player, QWidget* window) : QObject(window), player_(player) {
  // On the application, since the key goes to whichever control has the focus.
  qApp->installEventFilter(this);
}

bool MediaKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !player_ || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  QWidget* window = widget->window();
  if (window != parent() && !window->property(mci::kPictureWindowProperty).toBool()) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const std::optional<TMPBtnType> button = buttonFor(key->key(), *player_);
  if (!button) return false;
  // Repeats of a held key are swallowed without a press, so holding the toggle key doesn't flip
  // between playing and paused.
  if (!key->isAutoRepeat()) player_->Press(*button);
  return true;
}

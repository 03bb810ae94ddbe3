/*
 * Turns key presses on the watched object into track actions and passes on whatever it has no
 * callback for.
 */
#include "video/track_keys.h"

#include <QEvent>
#include <QKeyEvent>

namespace mci {

TrackKeys::TrackKeys(Actions actions, QObject* parent) : QObject(parent), actions_(std::move(actions)) {}

bool TrackKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  // By the character typed, so that # is found wherever the layout puts it.
  const QString text = key->text();
  const std::function<void()>* action = nullptr;
  if (text == QLatin1String("v")) action = &actions_.toggleSubtitles;
  else if (text == QLatin1String("j")) action = &actions_.nextSubtitles;
  else if (text == QLatin1String("#")) action = &actions_.nextSound;
  // An empty callback counts as no match: with nextSound unset, # goes on to the window.
  if (!action || !*action) return QObject::eventFilter(watched, event);
  (*action)();
  // True ends delivery, so the window does not handle the key too.
  return true;
}

}  // namespace mci

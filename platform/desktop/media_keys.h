// The keyboard's media keys, pressed anywhere in a window or in the device's
// own picture window, press the matching button of a media player's bar as
// the keyboard presses it.
#pragma once

#include <QObject>
#include <QPointer>

class TPlayerPort;

class MediaKeys : public QObject {
  Q_OBJECT

 public:
  // Watches `window` and every control in it.
  MediaKeys(TPlayerPort* player, QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<TPlayerPort> player_;
};

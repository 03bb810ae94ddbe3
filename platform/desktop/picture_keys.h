// What a person does in the device's own picture window: keys for pause and
// play, seeking, the volume, full screen and closing it, a double-click for
// full screen and the wheel for the volume. The bar's rules decide what a
// pause or play does, as they do for a key in the main window.
//
// Threads: the user-interface thread only.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class TPlayerPort;

class PictureKeys : public QObject {
  Q_OBJECT

 public:
  PictureKeys(TPlayerPort* player, QObject* parent);

  // What a key, click or wheel step does: a line of the table in picture_keys.cpp.
  struct Context {
    TPlayerPort& player;
    QWidget& window;
    double& unmuted;  // the volume that `m` silenced; 0 while not muted
  };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<TPlayerPort> player_;
  double unmuted_ = 0;
};

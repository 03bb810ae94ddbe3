// The one filter for what a person does outside the main window's own
// controls: the key table's keys (the picture's window's, and the media keys
// anywhere in the main window), and the picture's window's double-click (full
// screen) and wheel (the volume). The picture's window is known by its one
// mark, mci::kPictureWindowProperty. The bar's rules decide what a press does,
// as they do for a key in the main window.
//
// Threads: the user-interface thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include "key_table.h"

class QWidget;
class TPlayerPort;

namespace desktop {

class PlayerInput : public QObject {
  Q_OBJECT

 public:
  // Owned by `window`, the main window; watches the whole application, since a
  // key goes to whichever control has the focus.
  PlayerInput(TPlayerPort* player, QWidget* window);
  KeyState& State() { return state_; }

 signals:
  // A person closed the picture's window; the film stays open.
  void PictureClosed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<TPlayerPort> player_;
  KeyState state_;
};

}  // namespace desktop

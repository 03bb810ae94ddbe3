#include "video/waiting_repaint.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

namespace mci {

void repaintWindowsWhileWaiting() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) return;
  // Only painting: running the event loop here would let timers, notices and
  // input reach the layer in the middle of its open.
  static bool painting = false;
  if (painting) return;
  painting = true;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || window->isMinimized()) continue;
    // A window's repaint leaves out its opaque children (a list's viewport),
    // which repaint only as widgets marked dirty of their own.
    for (QWidget* child : window->findChildren<QWidget*>())
      if (child->isVisible()) child->update();
    window->repaint();
  }
  painting = false;
}

}  // namespace mci

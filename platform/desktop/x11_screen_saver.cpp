/*
 * Looks up the X display once, at construction, and where the server has the screen saver
 * extension passes each change of suspension on to it.
 */
#include "x11_screen_saver.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace desktop {

X11ScreenSaver::X11ScreenSaver() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  int event = 0;
  int error = 0;
  if (display && XScreenSaverQueryExtension(display, &event, &error)) display_ = display;
}

X11ScreenSaver::~X11ScreenSaver() { suspend(false); }

void X11ScreenSaver::suspend(bool on) {
  // The server counts suspensions, so a repeated request must not reach it.
  if (!display_ || on == suspended_) return;
  suspended_ = on;
  auto* display = static_cast<Display*>(display_);
  XScreenSaverSuspend(display, on ? True : False);
  XFlush(display);
}

}  // namespace desktop

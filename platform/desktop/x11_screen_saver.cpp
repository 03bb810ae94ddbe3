#include "x11_screen_saver.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <xcb/xcb.h>

namespace desktop {

X11ScreenSaver::X11ScreenSaver() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  int event = 0;
  int error = 0;
  if (display && XScreenSaverQueryExtension(display, &event, &error)) {
    display_ = display;
    connection_ = x11->connection();
  }
}

bool X11ScreenSaver::usable() const {
  return display_ && !(connection_ && xcb_connection_has_error(static_cast<xcb_connection_t*>(connection_)));
}

X11ScreenSaver::~X11ScreenSaver() { suspend(false); }

void X11ScreenSaver::suspend(bool on) {
  if (!usable() || on == suspended_) return;
  suspended_ = on;
  auto* display = static_cast<Display*>(display_);
  XScreenSaverSuspend(display, on ? True : False);
  XFlush(display);
}

void X11ScreenSaver::reset() {
  if (!usable()) return;
  auto* display = static_cast<Display*>(display_);
  XResetScreenSaver(display);
  XFlush(display);
}

}  // namespace desktop

/*
 * Holds back the X server's screen saver over the connection Qt already has open. The constructor
 * stores that connection only after finding X11, the extension and a version that can suspend;
 * otherwise it stays null and the other methods do nothing.
 */
#include "x11_screen_saver.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace desktop {

X11ScreenSaver::X11ScreenSaver() {
  // The interface is null on other platforms, such as Wayland.
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  // A request of an extension the server lacks would close the connection.
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_screensaver_id);
  if (!extension || !extension->present) return;
  xcb_screensaver_query_version_reply_t* version =
      xcb_screensaver_query_version_reply(connection, xcb_screensaver_query_version(connection, 1, 1), nullptr);
  // Suspend came with 1.1.
  if (version && (version->server_major_version > 1 ||
                  (version->server_major_version == 1 && version->server_minor_version >= 1)))
    connection_ = connection;
  // The caller owns a version reply, whereas the extension data above belongs to xcb's cache and
  // must not be freed.
  std::free(version);
}

X11ScreenSaver::~X11ScreenSaver() { suspend(false); }

void X11ScreenSaver::suspend(bool on) {
  // The server counts a client's suspends and wants as many resumes, so repeated calls with the
  // same value must not reach it.
  if (!connection_ || on == suspended_) return;
  suspended_ = on;
  auto* connection = static_cast<xcb_connection_t*>(connection_);
  xcb_screensaver_suspend(connection, on ? 1 : 0);
  // xcb buffers requests; without a flush this one could wait until something else is sent.
  xcb_flush(connection);
}

void X11ScreenSaver::reset() {
  if (!connection_) return;
  auto* connection = static_cast<xcb_connection_t*>(connection_);
  xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
  xcb_flush(connection);
}

}  // namespace desktop

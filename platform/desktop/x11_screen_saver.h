// The X server's own screen saver (and its display power saving), suspended
// through the MIT-SCREEN-SAVER extension: plain X sessions have no desktop
// service to ask. Does nothing off X11.
//
// Threads: the user-interface thread only.
#pragma once

namespace desktop {

class X11ScreenSaver {
 public:
  X11ScreenSaver();
  ~X11ScreenSaver();  // resumes it if suspended
  X11ScreenSaver(const X11ScreenSaver&) = delete;
  X11ScreenSaver& operator=(const X11ScreenSaver&) = delete;

  void suspend(bool on);
  // Counts as the user's activity: a blanked screen wakes, the timer starts again.
  void reset();
  bool available() const { return display_ != nullptr; }

 private:
  // Xlib ends the process on a connection that broke; nothing is sent on one.
  bool usable() const;

  void* display_ = nullptr;     // the application's Display, not ours to close
  void* connection_ = nullptr;  // its xcb connection, Qt's
  bool suspended_ = false;
};

}  // namespace desktop

// The X server's own screen saver (and its display power saving), suspended
// through the MIT-SCREEN-SAVER extension: plain X sessions have no desktop
// service to ask. Does nothing off X11.
//
// On Qt's connection through xcb, not Xlib: on a connection that broke, xcb
// sends nothing and calls nobody, where Xlib would run the process's end on
// the lost display from inside the call (clean_end.h), in the middle of
// whatever called it.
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
  bool available() const { return connection_ != nullptr; }

 private:
  void* connection_ = nullptr;  // Qt's xcb connection, not ours to close; null without the extension
  bool suspended_ = false;
};

}  // namespace desktop

"""The X server's own screen saver, through Xlib and the MIT-SCREEN-SAVER
extension's client library: its timeout set, and whether it is on now."""

import ctypes

OFF, ON = 0, 1


class _Info(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("event_mask", ctypes.c_ulong)]


class XSaver:
    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xss = ctypes.CDLL("libXss.so.1")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.xss.XScreenSaverAllocInfo.restype = ctypes.POINTER(_Info)
        self.dpy = ctypes.c_void_p(self.x.XOpenDisplay(display.encode()))
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.info = self.xss.XScreenSaverAllocInfo()

    def set_timeout(self, seconds):
        """The server keeps it while it runs (the session's server does not reset)."""
        self.x.XSetScreenSaver(self.dpy, seconds, 0, 1, 1)
        self.x.XSync(self.dpy, 0)

    def reset(self):
        self.x.XResetScreenSaver(self.dpy)
        self.x.XSync(self.dpy, 0)

    def state(self):
        self.xss.XScreenSaverQueryInfo(self.dpy, ctypes.c_ulong(self.x.XDefaultRootWindow(self.dpy)), self.info)
        return self.info.contents.state

    def close(self):
        self.x.XFree(self.info)
        self.x.XCloseDisplay(self.dpy)

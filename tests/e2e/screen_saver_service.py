"""Stands for the desktop's screen saver on the session bus
(org.freedesktop.ScreenSaver): hands out holds and writes each call it gets,
a line each, on its standard output.

    screen_saver_service.py        (runs until it is killed)
"""

import sys

from gi.repository import Gio, GLib

INTERFACE = """<node><interface name="org.freedesktop.ScreenSaver">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="u" direction="out"/></method>
  <method name="UnInhibit"><arg type="u" direction="in"/></method>
  <method name="SimulateUserActivity"/>
</interface></node>"""


def main():
    cookies = iter(range(1, 1 << 31))

    def called(_conn, _sender, _path, _iface, method, args, invocation):
        print(method, *args.unpack(), flush=True)
        if method == "Inhibit":
            invocation.return_value(GLib.Variant("(u)", (next(cookies),)))
        else:
            invocation.return_value(None)

    def acquired(conn, _name):
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
        conn.register_object("/org/freedesktop/ScreenSaver", info, called, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.ScreenSaver", Gio.BusNameOwnerFlags.NONE,
                     acquired, lambda *_: print("Owned", flush=True), lambda *_: sys.exit(1))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

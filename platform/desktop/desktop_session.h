// The player's place in the desktop session: its MPRIS service and idle
// inhibitor on the session bus, the media keys in its window, and the keys,
// clicks and wheel of the device's own picture window.
#pragma once

#include <QDBusConnection>

class TPlayerPort;

namespace desktop {

constexpr const char kNoBus[] = "disabled:";

// The session has a bus: an address is set, or the runtime directory has one.
bool HaveSessionBus();
// Before the application object: with no bus, none is ever started on the
// player's behalf, not even by Qt itself.
void KeepOffTheBusWithoutOne();

// The session's bus when it has one; never started on demand, so a session
// without a bus costs no time and prints nothing.
QDBusConnection SessionBus();

// Where the player writes once started: the kept places (empty: none kept,
// none read) and the screenshots (empty: none taken).
struct WritePlaces {
  QString state;
  QString pictures;
};
// Makes both directories when missing; one that cannot be made is left empty.
WritePlaces MakeWritePlaces(bool remember);

// Everything made here is owned by the player's window.
void Attach(TPlayerPort* player, const QDBusConnection& bus = SessionBus(), const WritePlaces& writes = {});
// Lets go of what Attach holds on the bus (the screen saver's hold first),
// when no event loop runs on to let it go with the window.
void Detach(TPlayerPort* player);

}  // namespace desktop

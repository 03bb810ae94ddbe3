// While an open holds the user-interface thread, its windows are painted
// again now and then, so that one uncovered meanwhile does not stay blank
// until the answer comes.
#pragma once

namespace mci {

// Repaints the application's visible windows when called on the
// user-interface thread, and does nothing on any other.
void repaintWindowsWhileWaiting();

}  // namespace mci

// How the run ends when the desktop ends it rather than the user: a signal
// to end, or the display going away. Either way the screen saver's hold and
// the sound are let go before the process goes, and it ends with the status
// its cause has by convention.
#pragma once

#include <functional>

// SIGTERM, SIGINT and SIGHUP end the event loop with 128 + the signal's
// number, so that the window and what it holds go as a close lets them go;
// a second one while that runs ends the process at once. Call once the
// application object exists and before the sandbox (the pipe it makes).
void EndOnSignals();

// A display that went away (its X server killed) ends the run with status 1
// once `release` has run: Qt's own end for it, exit() from inside the loop,
// runs the static destructors under threads that still use them, and aborts.
// `release` runs on the user-interface thread, with no event loop to follow,
// from inside the call that found the display gone: Qt's reading of events,
// or any call into Xlib, wherever it was made. So nothing of ours calls
// Xlib (on a broken connection xcb only fails): what `release` lets go is
// never let go from inside the code that is making it.
void EndOnLostDisplay(std::function<void()> release);

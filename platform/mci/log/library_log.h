// The media libraries' own messages: FFmpeg's log, SDL's log, FluidSynth's
// and ALSA's error output (ALSA is what SDL falls back to when no sound
// server answers). The layer reports every failure itself, in its own words
// and once, so these would only repeat it on stderr, eight lines at a time.
// They are dropped, unless MMPLAY_LIBRARY_LOG is set, which passes each on
// as one line naming its library, for whoever is looking into a failure.
//
// Threads: any; the libraries call the handlers from their own threads.
#pragma once

namespace mci {

// Installs the handlers; once per process however often it is called, and
// before the first use of each library.
void routeLibraryLogs();

}  // namespace mci

// What the layer passed over without troubling the user (a subtitle file it
// could not read, a track it could not switch to): one line on stderr, each
// at most once per process, when the program runs with --verbose (which sets
// MMPLAY_VERBOSE for the layer).
//
// Threads: any.
#pragma once

#include <string>

namespace mci {

void noteOnce(const std::string& text);

}  // namespace mci

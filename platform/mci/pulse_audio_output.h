// Output to a PulseAudio server, or PipeWire's, through libpulse.
#pragma once

#include <memory>

#include "audio_output.h"

namespace mci {

// Whether such a server answers; connects on first use, and again after it went away.
bool pulseServerAnswers();
std::unique_ptr<AudioOutput> makePulseAudioOutput();

}  // namespace mci

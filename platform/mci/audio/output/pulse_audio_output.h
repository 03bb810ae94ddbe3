// Output to a PulseAudio server, or PipeWire's, through libpulse.
#pragma once

#include <memory>

#include "audio/output/audio_output.h"

namespace mci {

// Whether such a server answers; connects on first use, and again after it went away.
bool pulseServerAnswers();
// Whether such a server takes a stream of `format` (rates up to 384 kHz);
// others go to an output that converts them.
bool pulseTakes(const AudioFormat& format);
std::unique_ptr<AudioOutput> makePulseAudioOutput();

}  // namespace mci

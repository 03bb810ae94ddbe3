// Output through SDL2's audio subsystem: the fallback for ALSA and the rest.
#pragma once

#include <memory>

#include "audio/output/audio_output.h"

namespace mci {

std::unique_ptr<AudioOutput> makeSdlAudioOutput();

}  // namespace mci

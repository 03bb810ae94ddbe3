// The waveaudio device: a WAVE file's sound through FFmpeg (any codec it
// decodes), in milliseconds. It plays and nothing else: no stepping,
// recording, door or picture.
#pragma once

#include <memory>

#include "core/device.h"

namespace mci {
std::unique_ptr<Device> makeWaveAudioDevice();
}

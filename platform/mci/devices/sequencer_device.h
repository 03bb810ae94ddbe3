// The sequencer: plays MIDI files (our own reader) through FluidSynth, with
// milliseconds as its time format. Cannot step, record or eject; no picture.
//
// Threads: the device's methods run on the user-interface thread; its source
// (midi/sequencer_source.h) is used only on the engine's decoding thread.
#pragma once

#include <memory>

#include "core/device.h"

namespace mci {

std::unique_ptr<Device> makeSequencerDevice();

}  // namespace mci

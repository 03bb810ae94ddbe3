// The sequencer: plays MIDI files (our own reader) through FluidSynth, with
// milliseconds as its time format. Cannot step, record or eject; no picture.
//
// Threads: the device's methods run on the user-interface thread; its source
// is used only on the engine's decoding thread.
#pragma once

#include <memory>

#include "audio/audio_engine.h"
#include "core/device.h"
#include "midi/smf_reader.h"

namespace mci {

class Synth;

std::unique_ptr<Device> makeSequencerDevice();

// The song rendered by `synth` at 44100 Hz stereo, the source the device gives
// its engine. Between two events it renders exactly the frames in between. A
// seek silences every voice, restores each channel's program, controllers and
// pitch bend as they stand at the target, and starts no note half-way; it goes
// on with the first event at or after the target, in exact silence up to the
// first note, which is heard from its very frame. FluidSynth starts a later
// note at its next internal block, at most 63 frames (1.4 ms) on. The synth
// goes back to the cache with the source.
std::unique_ptr<PcmSource> makeSequencerSource(Song song, std::unique_ptr<Synth> synth);

}  // namespace mci

// A MIDI song as sound: the source the sequencer device gives its engine.
//
// Threads: made on the user-interface thread; from then on used only on the
// engine's decoding thread, until the engine has joined it and destroys it.
#pragma once

#include <memory>

#include "audio/audio_engine.h"
#include "midi/smf_reader.h"

namespace mci {

class Synth;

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

// The General MIDI SoundFont and the FluidSynth synthesizers that play it.
//
// Loading a SoundFont takes a while, so it happens once per run, at the first
// open of a MIDI file, never at start-up: one synth with the font loaded waits
// in a process-wide slot and goes, reset, to the next open. A sequencer opened
// while another one holds that synth gets a synth of its own.
//
// FluidSynth only renders into our buffers: none of its audio drivers, MIDI
// drivers or shells is started, and its log keeps quiet below errors.
//
// Threads: acquireSynth() and releaseSynth() may be called from any thread;
// they meet only at the slot, under its lock. A Synth is used by one thread
// at a time (the opener, then the engine's decoding thread, then the closer),
// and the engine's thread start and join order those uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mci.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace mci {

// MMPLAY_SOUNDFONT when set, then Debian's standard places, in the order tried.
std::vector<std::string> soundFontCandidates();

class Synth {
 public:
  static constexpr int kRate = 44100;  // stereo, interleaved float

  ~Synth();
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  fluid_synth_t* handle() const { return synth_; }
  const std::string& soundFont() const { return soundFont_; }

  // FluidSynth renders whole blocks and hands out what is left of one on the
  // next call, so an event applied between two renders is heard from the next
  // block boundary.
  void render(float* out, int frames);
  // Every voice stopped at once, every channel reset, the reverb and chorus
  // tails faded below hearing, and nothing rendered ahead: the next render
  // starts a block, so an event applied now is heard from the next frame.
  // Takes a few milliseconds at most.
  void silence();

 private:
  friend ErrorCode acquireSynth(const std::vector<std::string>& candidates, std::unique_ptr<Synth>& out);
  Synth() = default;
  static ErrorCode create(const std::string& soundFont, std::unique_ptr<Synth>& out);
  void discard(int frames);
  void alignBlock();  // drops the frames rendered ahead

  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  std::string soundFont_;
  int block_ = 64;  // FluidSynth's own block, read at creation
  int ahead_ = 0;   // frames of the current block rendered but not yet handed out
  std::vector<float> scratch_;
};

// The cached synth when it plays the first candidate that is a SoundFont, else
// a new synth with the first candidate that loads. MCIERR_NO_SOUNDFONT when
// none does, MCIERR_SYNTH_FAILED when FluidSynth cannot make a synth.
ErrorCode acquireSynth(const std::vector<std::string>& candidates, std::unique_ptr<Synth>& out);
ErrorCode acquireSynth(std::unique_ptr<Synth>& out);  // with soundFontCandidates()
// Silences the synth and keeps it for the next open.
void releaseSynth(std::unique_ptr<Synth> synth);

}  // namespace mci

#include "midi/soundfont.h"

#include "log/library_log.h"

#include <fluidsynth.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace mci {
namespace {

// Voices stopped at once end within the next block; more is a safety bound.
constexpr int kMaxStopBlocks = 8;
// Reverb and chorus have no reset of their own, so their tails are rendered
// away until a stretch longer than their delay lines stays below -120 dBFS.
// From a loud full mix that is about a second and a half of synth time, a few
// milliseconds of work; two seconds is the bound.
constexpr int kFadeFrames = 4096;
constexpr int kMaxFadeFrames = 2 * Synth::kRate;
constexpr float kInaudible = 1e-6f;

void initFluidSynth() {
  static std::once_flag once;
  std::call_once(once, [] {
    routeLibraryLogs();
    // No audio driver is ever made; registering none keeps them from probing
    // sound systems when settings are created. Must precede every instance.
    const char* none[] = {nullptr};
    fluid_audio_driver_register(none);
  });
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Slot {
  std::mutex mutex;
  std::unique_ptr<Synth> synth;  // under mutex
};

// Never destroyed: a device still open at exit releases its synth into it.
Slot& slot() {
  static Slot* instance = new Slot;
  return *instance;
}

}  // namespace

std::vector<std::string> soundFontCandidates() {
  std::vector<std::string> candidates;
  if (const char* chosen = std::getenv("MMPLAY_SOUNDFONT"); chosen && *chosen) candidates.emplace_back(chosen);
  for (const char* path : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                           "/usr/share/sounds/sf2/FluidR3_GM.sf2"})
    candidates.emplace_back(path);
  return candidates;
}

Synth::~Synth() {
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

ErrorCode Synth::create(const std::string& soundFont, std::unique_ptr<Synth>& out) {
  std::unique_ptr<Synth> synth(new Synth);
  synth->settings_ = new_fluid_settings();
  if (!synth->settings_) return MCIERR_SYNTH_FAILED;
  fluid_settings_setnum(synth->settings_, "synth.sample-rate", kRate);
  fluid_settings_setint(synth->settings_, "synth.audio-channels", 1);
  fluid_settings_setint(synth->settings_, "synth.cpu-cores", 1);
  // One thread at a time uses a synth; the engine orders them.
  fluid_settings_setint(synth->settings_, "synth.threadsafe-api", 0);
  // Locking the samples into memory fails for ordinary users and buys nothing here.
  fluid_settings_setint(synth->settings_, "synth.lock-memory", 0);
  // Samples load with the first preset that uses them: the first open of a MIDI
  // file reads the font's directory only (half its load time), and a song keeps
  // in memory only the instruments it plays.
  fluid_settings_setint(synth->settings_, "synth.dynamic-sample-loading", 1);
  synth->synth_ = new_fluid_synth(synth->settings_);
  if (!synth->synth_) return MCIERR_SYNTH_FAILED;
  if (fluid_synth_sfload(synth->synth_, soundFont.c_str(), 1) == FLUID_FAILED) return MCIERR_NO_SOUNDFONT;
  synth->soundFont_ = soundFont;
  synth->block_ = std::max(1, fluid_synth_get_internal_bufsize(synth->synth_));
  out = std::move(synth);
  return MCIERR_NONE;
}

void Synth::render(float* out, int frames) {
  if (frames <= 0) return;
  fluid_synth_write_float(synth_, frames, out, 0, 2, out, 1, 2);
  if (frames <= ahead_) {
    ahead_ -= frames;
  } else {
    const int rest = (frames - ahead_) % block_;
    ahead_ = rest == 0 ? 0 : block_ - rest;
  }
}

void Synth::discard(int frames) {
  scratch_.resize(static_cast<std::size_t>(frames) * 2);
  render(scratch_.data(), frames);
}

void Synth::alignBlock() { discard(ahead_); }

void Synth::silence() {
  // Reset first: a reset right after the voices were stopped, before they have
  // rendered a block, brings them back.
  fluid_synth_system_reset(synth_);
  const int channels = fluid_synth_count_midi_channels(synth_);
  for (int channel = 0; channel < channels; ++channel) fluid_synth_all_sounds_off(synth_, channel);
  alignBlock();
  for (int i = 0; i < kMaxStopBlocks && fluid_synth_get_active_voice_count(synth_) > 0; ++i) discard(block_);
  const int fade = (kFadeFrames + block_ - 1) / block_ * block_;  // whole blocks: nothing left ahead
  for (int rendered = 0; rendered < kMaxFadeFrames; rendered += fade) {
    discard(fade);
    float peak = 0;
    for (float v : scratch_) peak = std::max(peak, std::abs(v));
    if (peak < kInaudible) break;
  }
}

ErrorCode acquireSynth(const std::vector<std::string>& candidates, std::unique_ptr<Synth>& out) {
  initFluidSynth();
  for (const std::string& path : candidates) {
    if (!isRegularFile(path) || !fluid_is_soundfont(path.c_str())) continue;
    {
      Slot& s = slot();
      std::lock_guard lock(s.mutex);
      if (s.synth && s.synth->soundFont() == path) {
        out = std::move(s.synth);
        return MCIERR_NONE;
      }
    }
    const ErrorCode err = Synth::create(path, out);
    if (err != MCIERR_NO_SOUNDFONT) return err;  // a font that will not load: try the next one
  }
  return MCIERR_NO_SOUNDFONT;
}

ErrorCode acquireSynth(std::unique_ptr<Synth>& out) { return acquireSynth(soundFontCandidates(), out); }

void releaseSynth(std::unique_ptr<Synth> synth) {
  if (!synth) return;
  synth->silence();
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  // The newest is kept: it plays the font that the setting names now. The one it replaces
  // is destroyed as this returns, after the lock.
  std::swap(s.synth, synth);
}

}  // namespace mci

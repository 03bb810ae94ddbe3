/*
 * Plays a MIDI file by reading it into a Song, acquiring a Synth and handing both to a source that
 * the audio engine runs. A step that fails returns its error before the next begins.
 */
#include "devices/sequencer_device.h"

#include "devices/engine_device.h"
#include "midi/sequencer_source.h"
#include "midi/soundfont.h"

namespace mci {
namespace {

class SequencerDevice : public EngineDevice {
 public:
  ~SequencerDevice() override { closeEngine(); }

  ErrorCode open(MediaFile file) override {
    Song song;
    if (ErrorCode err = readSmf(file, song)) return err;
    std::unique_ptr<Synth> synth;
    if (ErrorCode err = acquireSynth(synth)) return err;
    // Taken now because the song is moved into the source below.
    const std::int64_t lengthMs = song.lengthMs();
    if (ErrorCode err = openEngine(makeSequencerSource(std::move(song), std::move(synth)))) return err;
    // Set only once the engine has opened, so a failed open leaves the earlier value.
    lengthMs_ = lengthMs;
    return MCIERR_NONE;
  }

  DeviceCaps caps() const override { return {}; }
  // From the tempo map, not rounded through frames.
  std::int64_t length() const override { return lengthMs_; }

 private:
  std::int64_t lengthMs_ = 0;  // user-interface thread
};

}  // namespace

std::unique_ptr<Device> makeSequencerDevice() { return std::make_unique<SequencerDevice>(); }

}  // namespace mci

// What a device's sound is held on when no output could be opened (no sound
// server answered): lost from the start, so the engine holds the play where
// it stands and the next play asks the table again, as after a server went
// away. It never pulls.
#include "audio/output/audio_output.h"

namespace mci {
namespace {

class AbsentAudioOutput : public AudioOutput {
 public:
  ErrorCode open(const AudioFormat&, Pull) override { return MCIERR_NONE; }
  void setPaused(bool) override {}
  std::int64_t latencyFrames() const override { return 0; }
  void close() override {}
  bool lost() const override { return true; }
};

}  // namespace

std::unique_ptr<AudioOutput> makeAbsentAudioOutput() { return std::make_unique<AbsentAudioOutput>(); }

}  // namespace mci

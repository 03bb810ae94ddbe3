// The one table of outputs: MMPLAY_AUDIO picks one by name, else the first
// whose probe answers for the sound's format is chosen.
#include <cstdlib>
#include <cstring>

#include "audio/output/audio_output.h"
#include "audio/output/pulse_audio_output.h"
#include "audio/output/sdl_audio_output.h"

namespace mci {
namespace {

struct OutputEntry {
  const char* name;
  bool (*probe)(const AudioFormat&);  // null: only when named
  std::unique_ptr<AudioOutput> (*make)();
};

// SDL answers always: it is the last resort, and its open says when there is no output at all.
constexpr OutputEntry kOutputs[] = {
    {"pulse", [](const AudioFormat& format) { return pulseTakes(format) && pulseServerAnswers(); },
     makePulseAudioOutput},
    {"sdl", [](const AudioFormat&) { return true; }, makeSdlAudioOutput},
    {"null", nullptr, makeNullAudioOutput},
};

}  // namespace

std::unique_ptr<AudioOutput> makeAudioOutput(const AudioFormat& format) {
  if (const char* choice = std::getenv("MMPLAY_AUDIO"))
    for (const OutputEntry& entry : kOutputs)
      if (std::strcmp(choice, entry.name) == 0) return entry.make();
  for (const OutputEntry& entry : kOutputs)
    if (entry.probe && entry.probe(format)) return entry.make();
  return nullptr;  // not reached: the last resort always answers
}

}  // namespace mci

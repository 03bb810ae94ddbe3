// Where a device's sound goes: the sound server through SDL2, or the null
// output, which keeps the same real-time pacing and makes no sound.
// MMPLAY_AUDIO=null chooses the null output.
//
// Threads: open/setPaused/close on the caller's thread; the pull function runs
// on the output's own thread and must fill every frame it is asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "mci.h"

namespace mci {

// Interleaved 32-bit float samples.
struct AudioFormat {
  int rate = 44100;
  int channels = 2;
  bool operator==(const AudioFormat&) const = default;
};

class AudioOutput {
 public:
  using Pull = std::function<void(float* out, int frames)>;
  virtual ~AudioOutput() = default;
  // Opens paused; the format asked for is the format that pull delivers.
  virtual ErrorCode open(const AudioFormat& format, Pull pull) = 0;
  virtual void setPaused(bool paused) = 0;
  // Frames handed over but not yet heard.
  virtual std::int64_t latencyFrames() const = 0;
  virtual void close() = 0;  // pauses first; pull is never called afterwards
  // True once the output can no longer be heard, as when the sound server
  // went away (pull may still be called, into nothing). Any thread.
  virtual bool lost() const { return false; }
};

// The output that MMPLAY_AUDIO chooses: "null" for the null output, else SDL2.
std::unique_ptr<AudioOutput> makeAudioOutput();
std::unique_ptr<AudioOutput> makeNullAudioOutput();
std::unique_ptr<AudioOutput> makeSdlAudioOutput();

// Tests read what the null output was given through this tap, called on the
// output's thread for every period it pulls. Empty function to remove.
using NullAudioTap = std::function<void(const float* samples, int frames, const AudioFormat& format)>;
void setNullAudioTap(NullAudioTap tap);

}  // namespace mci

// One playback stream to the sound server, with timing updates and
// interpolation, so that the latency it reports is what is still waiting in
// every buffer after the frame being heard, a Bluetooth headset's included.
//
// Buffering: the stream's target length is kTargetMs, and the server asks
// for more whenever kRequestMs of it has played. The request sets the
// wake-ups of the player and the server; the target length only how long a
// pause takes to fall silent, since what was handed over plays out. The
// first sound does not wait for either: the first request is filled at once
// with what the decoder has ready.
//
// Threads: every field is under the loop's lock; the callbacks run on the
// loop's thread, which holds it.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <vector>

#include "audio/output/audio_output.h"

namespace mci {

struct PulseStream {
  static constexpr int kTargetMs = 80;
  static constexpr int kRequestMs = 20;

  pa_stream* stream = nullptr;
  AudioFormat format;
  bool s16 = false;
  std::size_t frameBytes = 0;
  AudioOutput::Pull pull;
  bool writing = false;      // hands the server what it asks for; else lets it play out
  std::int64_t pulling = 0;  // frames being pulled, not yet written
  std::vector<float> scratch;
  bool failed = false;
  std::atomic<bool>* lost = nullptr;  // the owning output's flag; null while parked
  pa_threaded_mainloop* loop = nullptr;

  ~PulseStream();  // under the lock

  bool connect(pa_context* context, pa_threaded_mainloop* loop, const AudioFormat& wanted, bool sixteen);

  bool usable() const { return stream && !failed && pa_stream_get_state(stream) == PA_STREAM_READY; }

  // Hands the server `bytes` of sound, pulled. On the loop's thread.
  void fill(std::size_t bytes);
  std::int64_t latencyFrames() const;
  void startWriting();
};

}  // namespace mci

// One playback stream to the sound server, with timing updates and
// interpolation, so that the latency it reports is what is still waiting in
// every buffer after the frame being heard, a Bluetooth headset's included.
//
// Buffering: the stream's target length is kTargetMs, and the server asks
// for more whenever kRequestMs of it has played. The request sets the
// wake-ups of the player (13 a second, where 20 ms requests took 100); the
// server gives the sink half of what the target length leaves beyond two
// requests (50 ms), which sets its own. A pause, a stop or a seek flushes the stream and
// is heard at once; only a close that hands the stream over to a reopen (the
// "play only music" switch) lets what it holds play out. The first sound
// does not wait for either: the first request is filled at once with what
// the decoder has ready.
//
// Threads: every field is under the loop's lock; the callbacks run on the
// loop's thread, which holds it.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "audio/output/audio_output.h"

namespace mci {

class PulseConnection;

struct PulseStream {
  static constexpr int kTargetMs = 250;
  static constexpr int kRequestMs = 75;

  pa_stream* stream = nullptr;
  AudioFormat format;
  bool s16 = false;
  std::size_t frameBytes = 0;
  AudioOutput::Pull pull;
  bool writing = false;      // hands the server what it asks for; else lets it play out
  std::int64_t pulling = 0;  // frames being pulled, not yet written
  // What it still held unheard when its last writer let it go, and when: the
  // server gives no fresh timing for a stream nobody writes to.
  std::int64_t heldAtLetGo = 0;
  std::chrono::steady_clock::time_point letGo{};
  std::vector<float> scratch;
  bool failed = false;
  std::atomic<bool>* lost = nullptr;  // the owning output's flag; null while parked
  // The owning output's: the server now holds this volume for the stream, a
  // mixer having set it; empty while parked. On the loop's thread.
  std::function<void(double)> volumeHeard;
  pa_threaded_mainloop* loop = nullptr;
  PulseConnection* connection = nullptr;  // that knows this stream, once connecting

  ~PulseStream();  // under the lock

  bool connect(pa_context* context, pa_threaded_mainloop* loop, const AudioFormat& wanted, bool sixteen);

  bool usable() const { return stream && !failed && pa_stream_get_state(stream) == PA_STREAM_READY; }

  // Hands the server `bytes` of sound, pulled. On the loop's thread.
  void fill(std::size_t bytes);
  std::int64_t latencyFrames() const;
  // Stops writing; what it holds plays out unless `flushed`.
  void letGoOf(bool flushed);
  // Of what it held when let go, what is still to be heard now.
  std::int64_t stillHeld() const;
  void startWriting();
  // Stops writing and drops what the server holds unheard; false when it could not ask.
  bool flush();
  // Sets the sink input's volume at the server, 0..1 of its normal volume.
  void setVolume(pa_context* context, double to);
};

}  // namespace mci

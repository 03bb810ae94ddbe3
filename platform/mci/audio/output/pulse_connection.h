// The sound server's side of the pulse output: the process's one main loop
// and connection.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/output/audio_output.h"
#include "audio/output/stream_parking.h"

namespace mci {

constexpr int kPulseConnectTimeoutMs = 2000;

struct PulseStream;

// Holds the main loop's lock, unless on the loop's own thread (its callbacks), which holds it already.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(pa_threaded_mainloop_in_thread(loop) ? nullptr : loop) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
  }
  ~LoopLock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
  }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// The process's one main loop and connection to the sound server, and the
// one parked stream (stream_parking.h).
//
// Threads: the loop runs on its own thread, where libpulse calls back;
// everything but the loop itself and the parking is under the loop's lock.
class PulseConnection {
 public:
  static PulseConnection& instance() {
    static PulseConnection connection;
    return connection;
  }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  bool s16() const { return s16_; }

  // Connected and ready, connecting first if need be. Under the lock.
  bool ready();

  // Waits on the loop, with its lock held, until `done`, or false after the time-out.
  template <class Done>
  bool waitUntil(Done done) {
    bool timedOut = false;
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(kPulseConnectTimeoutMs) * PA_USEC_PER_MSEC);
    struct Wake {
      pa_threaded_mainloop* loop;
      bool* timedOut;
    } wake{loop_, &timedOut};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    pa_time_event* timer = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
          auto* w = static_cast<Wake*>(userdata);
          *w->timedOut = true;
          pa_threaded_mainloop_signal(w->loop, 0);
        },
        &wake);
    while (!done() && !timedOut) pa_threaded_mainloop_wait(loop_);
    api->time_free(timer);
    return done();
  }

  // A parked stream of `format`, or nothing. Under the lock.
  std::unique_ptr<PulseStream> take(const AudioFormat& format);
  // Parks a stream that no output writes any more. Under the lock.
  void park(std::unique_ptr<PulseStream> stream, std::chrono::milliseconds keep);
  // The streams whose volume a change made in the mixer reaches. Under the lock.
  void remember(PulseStream* stream);
  void forget(PulseStream* stream);

  ~PulseConnection();

 private:
  PulseConnection();

  // The server's default output mixes in 16 bits: a float stream would have it convert every sample.
  bool defaultSinkIsS16();

  void disconnect();
  // The loop's thread: a sink input changed at the server; its volume goes to our stream of that index.
  void sinkInputChanged(std::uint32_t index);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool s16_ = false;
  std::vector<PulseStream*> streams_;
  // Closes on its own thread, under the loop's lock, which a stream's end needs.
  StreamParking<PulseStream> parking_{kHandOverKeep, [this](std::unique_ptr<PulseStream> stream) {
                                        LoopLock lock(loop_);
                                        stream.reset();
                                      }};
};

}  // namespace mci

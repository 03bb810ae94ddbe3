// Output to a PulseAudio server, or PipeWire's, through libpulse's threaded
// main loop.
//
// The server keeps timing information for the stream and interpolates it, so
// the latency it reports is what is still waiting in every buffer after the
// frame being heard, a Bluetooth headset's included.
//
// Buffering: the stream's target length is kTargetMs, and the server asks for
// more whenever kRequestMs of it has played. The request sets the wake-ups
// of the player and the server; the target length only how long a pause
// takes to fall silent, since what was handed over plays out. The first
// sound does not wait for either: the first request is filled at once with
// what the decoder has ready.
//
// A closed or paused stream plays out what it holds, parked for a few
// seconds: the reopen of the same file that follows a close (the "play only
// music" switch) or the end of a short pause takes it back and goes on
// without a gap or a repeat.
#include "audio/out/pulse_audio_output.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "audio/out/sample_convert.h"

namespace mci {
namespace {

constexpr int kTargetMs = 80;
constexpr int kRequestMs = 20;
constexpr int kParkSeconds = 3;
constexpr int kConnectTimeoutMs = 2000;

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

struct PulseStream;


// The process's one main loop and connection, and the one parked stream.
// Everything but the loop itself is under the loop's lock.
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
  bool ready() {
    if (!loop_) return false;
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
    disconnect();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "mmplay");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "mmplay");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "mmplay", props);
    pa_proplist_free(props);
    if (!context_) return false;
    pa_context_set_state_callback(context_, [](pa_context*, void* loop) {
      pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }, loop_);
    // A player does not start a sound server of its own: with none, SDL's outputs are tried.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        !waitUntil([this] {
          const pa_context_state_t state = pa_context_get_state(context_);
          return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        }) ||
        pa_context_get_state(context_) != PA_CONTEXT_READY) {
      disconnect();
      return false;
    }
    s16_ = defaultSinkIsS16();
    return true;
  }

  // Waits on the loop, with its lock held, until `done`, or false after the time-out.
  template <class Done>
  bool waitUntil(Done done) {
    bool timedOut = false;
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(kConnectTimeoutMs) * PA_USEC_PER_MSEC);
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

  std::unique_ptr<PulseStream> take(const AudioFormat& format);
  void park(std::unique_ptr<PulseStream> stream);

  ~PulseConnection();

 private:
  PulseConnection() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
    }
    if (loop_) pa_threaded_mainloop_set_name(loop_, "mmplay-pulse");
  }

  // The server's default output mixes in 16 bits: a float stream would have it convert every sample.
  bool defaultSinkIsS16() {
    struct Query {
      pa_threaded_mainloop* loop;
      bool done = false;
      bool s16 = false;
    } query{loop_};
    pa_operation* op = pa_context_get_sink_info_by_name(
        context_, "@DEFAULT_SINK@",
        [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
          auto* q = static_cast<Query*>(userdata);
          if (info) q->s16 = info->sample_spec.format == PA_SAMPLE_S16NE;
          if (eol) {
            q->done = true;
            pa_threaded_mainloop_signal(q->loop, 0);
          }
        },
        &query);
    if (!op) return false;
    if (!waitUntil([&] { return query.done; })) pa_operation_cancel(op);
    pa_operation_unref(op);
    return query.s16;
  }

  void disconnect();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool s16_ = false;
  std::unique_ptr<PulseStream> parked_;
  pa_time_event* parkTimer_ = nullptr;
};

// One playback stream. Its fields are under the loop's lock; its callbacks run on the loop's thread.
struct PulseStream {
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

  ~PulseStream() {
    if (!stream) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }

  bool connect(pa_context* context, pa_threaded_mainloop* loop, const AudioFormat& wanted, bool sixteen) {
    format = wanted;
    s16 = sixteen;
    pa_sample_spec spec{};
    spec.format = s16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(format.rate);
    spec.channels = static_cast<std::uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&spec)) return false;
    frameBytes = pa_frame_size(&spec);
    pa_channel_map map{};
    if (!pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT) &&
        !pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT))
      return false;
    stream = pa_stream_new(context, "Playback", &spec, &map);
    if (!stream) return false;
    this->loop = loop;
    pa_stream_set_state_callback(stream, [](pa_stream* s, void* userdata) {
      auto* self = static_cast<PulseStream*>(userdata);
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
        self->failed = true;
        if (self->lost) self->lost->store(true);
      }
      pa_threaded_mainloop_signal(self->loop, 0);
    }, this);
    pa_stream_set_write_callback(stream, [](pa_stream*, std::size_t bytes, void* userdata) {
      static_cast<PulseStream*>(userdata)->fill(bytes);
    }, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetMs * PA_USEC_PER_MSEC, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kRequestMs * PA_USEC_PER_MSEC, &spec));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0) return false;
    PulseConnection& connection = PulseConnection::instance();
    return connection.waitUntil([this] {
      const pa_stream_state_t state = pa_stream_get_state(stream);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    }) && pa_stream_get_state(stream) == PA_STREAM_READY;
  }

  bool usable() const { return stream && !failed && pa_stream_get_state(stream) == PA_STREAM_READY; }

  void fill(std::size_t bytes) {
    if (!writing || !pull || failed) return;
    while (bytes >= frameBytes) {
      void* data = nullptr;
      std::size_t size = bytes;
      if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) return;
      const auto frames = static_cast<int>(std::min(size, bytes) / frameBytes);
      if (frames == 0) {
        pa_stream_cancel_write(stream);
        return;
      }
      const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(format.channels);
      pulling = frames;
      if (s16) {
        scratch.resize(samples);
        pull(scratch.data(), frames);
        floatToS16(scratch.data(), static_cast<std::int16_t*>(data), samples);
      } else {
        pull(static_cast<float*>(data), frames);
      }
      pulling = 0;
      const std::size_t written = static_cast<std::size_t>(frames) * frameBytes;
      if (pa_stream_write(stream, data, written, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      bytes -= written;
    }
  }

  std::int64_t latencyFrames() const {
    pa_usec_t usec = 0;
    int negative = 0;
    std::int64_t waiting = 0;
    if (pa_stream_get_latency(stream, &usec, &negative) == 0) {
      if (!negative) waiting = static_cast<std::int64_t>(usec) * format.rate / static_cast<std::int64_t>(PA_USEC_PER_SEC);
    } else {
      // No timing information yet: count a whole target length as waiting.
      waiting = static_cast<std::int64_t>(kTargetMs) * format.rate / 1000;
    }
    return pulling + waiting;
  }

  void startWriting() {
    if (!usable()) return;
    writing = true;
    // The server asked before, into a stream that was not writing; it does not ask again for that room.
    const std::size_t room = pa_stream_writable_size(stream);
    if (room != static_cast<std::size_t>(-1)) fill(room);
  }
};

std::unique_ptr<PulseStream> PulseConnection::take(const AudioFormat& format) {
  if (!parked_ || parked_->format != format || parked_->s16 != s16_ || !parked_->usable()) return nullptr;
  if (parkTimer_) pa_threaded_mainloop_get_api(loop_)->time_free(parkTimer_);
  parkTimer_ = nullptr;
  return std::move(parked_);
}

void PulseConnection::park(std::unique_ptr<PulseStream> stream) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  if (parkTimer_) api->time_free(parkTimer_);
  parked_ = std::move(stream);
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(kParkSeconds) * PA_USEC_PER_SEC);
  parkTimer_ = api->time_new(
      api, &when,
      [](pa_mainloop_api* a, pa_time_event* event, const timeval*, void* userdata) {
        auto* self = static_cast<PulseConnection*>(userdata);
        a->time_free(event);
        self->parkTimer_ = nullptr;
        self->parked_.reset();
      },
      this);
}

void PulseConnection::disconnect() {
  if (parkTimer_) pa_threaded_mainloop_get_api(loop_)->time_free(parkTimer_);
  parkTimer_ = nullptr;
  parked_.reset();
  if (!context_) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

PulseConnection::~PulseConnection() {
  if (!loop_) return;
  {
    LoopLock lock(loop_);
    disconnect();
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

class PulseAudioOutput : public AudioOutput {
 public:
  ~PulseAudioOutput() override { close(); }

  ErrorCode open(const AudioFormat& format, Pull pull) override {
    close();
    if (!PulseConnection::instance().loop()) return MCIERR_NO_AUDIO_OUTPUT;
    LoopLock lock(PulseConnection::instance().loop());
    format_ = format;
    if (!acquire()) return MCIERR_NO_AUDIO_OUTPUT;
    pull_ = std::move(pull);
    return MCIERR_NONE;
  }

  // A paused stream is parked like a closed one: what it holds plays out, a
  // short pause takes it back, and a long one lets it go, so that a paused
  // player wakes neither itself nor the server. Holding the loop's lock, no
  // write callback, and so no pull, runs once this returns.
  void setPaused(bool paused) override {
    if (!pull_) return;  // closed
    LoopLock lock(PulseConnection::instance().loop());
    if (paused) {
      release();
      return;
    }
    if (!stream_ && !acquire()) {
      lost_.store(true);
      return;
    }
    stream_->pull = pull_;
    stream_->startWriting();
  }

  std::int64_t latencyFrames() const override { return stream_ ? stream_->latencyFrames() : 0; }

  bool lost() const override { return lost_.load(); }

  void close() override {
    if (!pull_) return;
    {
      LoopLock lock(PulseConnection::instance().loop());
      release();
    }
    pull_ = nullptr;
  }

 private:
  // stream_, not writing: a parked one of the format, or a new one. Under the lock.
  bool acquire() {
    PulseConnection& connection = PulseConnection::instance();
    if (!connection.ready()) return false;
    stream_ = connection.take(format_);
    if (!stream_) {
      stream_ = std::make_unique<PulseStream>();
      if (!stream_->connect(connection.context(), connection.loop(), format_, connection.s16())) {
        stream_.reset();
        return false;
      }
    }
    lost_.store(false);
    stream_->lost = &lost_;
    return true;
  }

  void release() {
    if (!stream_) return;
    stream_->writing = false;
    stream_->pull = nullptr;
    stream_->lost = nullptr;
    if (stream_->usable())
      PulseConnection::instance().park(std::move(stream_));
    else
      stream_.reset();
  }

  // Caller's thread; the stream's inside is under the loop's lock.
  AudioFormat format_;
  Pull pull_;  // set from open() to close()
  std::unique_ptr<PulseStream> stream_;  // null while paused and parked
  // Set on the loop's thread by the stream's state callback, read by any thread without the lock,
  // which the engine's decoding thread must not take (the loop's thread takes the engine's lock to pull).
  std::atomic<bool> lost_{false};
};

}  // namespace

bool pulseServerAnswers() {
  PulseConnection& connection = PulseConnection::instance();
  if (!connection.loop()) return false;
  LoopLock lock(connection.loop());
  return connection.ready();
}

bool pulseTakes(const AudioFormat& format) {
  return format.rate > 0 && static_cast<unsigned>(format.rate) <= PA_RATE_MAX && format.channels > 0 &&
         static_cast<unsigned>(format.channels) <= PA_CHANNELS_MAX;
}

std::unique_ptr<AudioOutput> makePulseAudioOutput() { return std::make_unique<PulseAudioOutput>(); }

}  // namespace mci

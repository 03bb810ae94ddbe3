// Output to the sound server through SDL2's audio subsystem.
//
// A new stream's first sound waits behind the silence SDL streams into it
// until it is unpaused, so a closed output's device is parked for a few
// seconds: the reopen that follows a close of the same file (the "play only
// music" switch) takes it back at once. A paused device streams that silence
// all the while, so a pause parks it only until what it holds has played
// out and a seek's play could take it back: a paused player costs neither
// itself nor the sound server a wake-up after it.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "log/library_log.h"
#include "audio/output/sample_convert.h"
#include "audio/output/sdl_audio_output.h"
#include "audio/output/stream_parking.h"

namespace mci {
namespace {

// The smallest power of two of at least 20 ms, so 20-40 ms: 1024 frames at
// 44.1 and 48 kHz, 256 at 8 kHz, 32 at 1234 Hz.
Uint16 bufferFramesFor(int rate) {
  Uint16 frames = 16;
  while (frames < 8192 && frames * 50 < rate) frames = static_cast<Uint16>(frames * 2);
  return frames;
}

bool initialiseSdlAudio() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    routeLibraryLogs();
    // Qt owns the process's signals; SDL must not install handlers of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "mmplay");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Playback");
    ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  });
  return ok;
}

// The sample format of the server's default output where SDL can tell it:
// 16-bit where the server mixes in 16 bits, else float. A float stream into a
// 16-bit server had it convert every sample, about a quarter of what a WAVE
// cost it.
SDL_AudioFormat serverFormat() {
  SDL_AudioSpec output{};
  char* name = nullptr;
  if (SDL_GetDefaultAudioInfo(&name, &output, 0) != 0) return AUDIO_F32SYS;
  SDL_free(name);
  return output.format == AUDIO_S16SYS ? AUDIO_S16SYS : AUDIO_F32SYS;
}

// SDL's audio thread sleeps one buffer between callbacks, and closing a
// device waits for it to wake: a stream of a few samples a second made that
// hours. So the device runs at a rate the server plays, with buffers of a few
// tens of milliseconds. Sound above that range is resampled; sound below it
// has each frame repeated a whole number of times, because a resampler holds
// back hundreds of frames, minutes of such a stream.
constexpr int kMinDeviceRate = 4000;
constexpr int kMaxDeviceRate = 192000;

int repeatsFor(int rate) { return rate < kMinDeviceRate ? (kMinDeviceRate + rate - 1) / rate : 1; }
int deviceRate(int rate) { return std::min(rate * repeatsFor(rate), kMaxDeviceRate); }

// The server takes no stream of 5 or 7 channels; such sound gets a silent last one.
int deviceChannels(int channels) { return channels == 5 || channels == 7 ? channels + 1 : channels; }

// One open SDL device. `pull`, `scratch`, `input`, `wide` and `stream` are
// SDL's thread's, under the device lock.
struct SdlDevice {
  SDL_AudioDeviceID id = 0;
  AudioFormat format;
  int bufferFrames = 0;  // the buffer SDL obtained, filled by one callback, in the source's frames
  SDL_AudioFormat sampleFormat = AUDIO_F32SYS;  // what the stream carries
  SDL_AudioStream* stream = nullptr;  // from format.rate down to the device's, when it is higher
  int repeats = 1;                    // device frames per source frame
  int repeated = 0;                   // of the frame last pulled, device frames still owed
  AudioOutput::Pull pull;
  std::vector<float> scratch;  // pull's float samples on their way to 16 bits
  std::vector<float> input;    // pull's samples on their way into the resampler or to be repeated
  std::vector<float> wide;     // pull's samples before the silent channel is added
  std::vector<float> last;     // the frame being repeated

  static void SDLCALL callback(void* userdata, Uint8* stream, int bytes) {
    auto* self = static_cast<SdlDevice*>(userdata);
    if (!self->pull) {
      std::memset(stream, 0, static_cast<std::size_t>(bytes));
      return;
    }
    if (self->sampleFormat == AUDIO_F32SYS) {
      self->fill(reinterpret_cast<float*>(stream), bytes / static_cast<int>(sizeof(float) * self->channels()));
      return;
    }
    const auto samples = static_cast<std::size_t>(bytes) / sizeof(Sint16);
    self->scratch.resize(samples);
    self->fill(self->scratch.data(), static_cast<int>(samples) / self->channels());
    floatToS16(self->scratch.data(), reinterpret_cast<std::int16_t*>(stream), samples);
  }

  int channels() const { return deviceChannels(format.channels); }

  // `frames` frames of the device's channels at the source's rate.
  void pullWide(float* out, int frames) {
    const int from = format.channels;
    const int to = channels();
    if (from == to) {
      pull(out, frames);
      return;
    }
    wide.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(from));
    pull(wide.data(), frames);
    for (int i = 0; i < frames; ++i) {
      float* frame = out + static_cast<std::ptrdiff_t>(i) * to;
      std::copy_n(wide.data() + static_cast<std::ptrdiff_t>(i) * from, from, frame);
      std::fill(frame + from, frame + to, 0.0f);
    }
  }

  // `frames` frames of the device's channels at the device's rate.
  void fill(float* out, int frames) {
    if (stream) {
      resample(out, frames);
    } else if (repeats > 1) {
      repeat(out, frames);
    } else {
      pullWide(out, frames);
    }
  }

  // Pulls once a period, not once a frame, so that the engine's decoding
  // thread is not woken thousands of times a second.
  void repeat(float* out, int frames) {
    const int c = channels();
    const auto put = [&](int at, const float* frame) {
      std::copy_n(frame, c, out + static_cast<std::ptrdiff_t>(at) * c);
    };
    int at = 0;
    for (; at < frames && repeated > 0; ++at, --repeated) put(at, last.data());
    if (at == frames) return;
    const int remaining = frames - at;
    const int whole = (remaining + repeats - 1) / repeats;  // source frames this period begins
    input.resize(static_cast<std::size_t>(whole) * static_cast<std::size_t>(c));
    pullWide(input.data(), whole);
    for (int k = 0; k < whole; ++k)
      for (int r = 0; r < repeats && at < frames; ++r) put(at++, input.data() + static_cast<std::ptrdiff_t>(k) * c);
    // The last one may go on into the next period.
    repeated = repeats - (remaining - (whole - 1) * repeats);
    last.assign(input.end() - c, input.end());
  }

  void resample(float* out, int frames) {
    const int frameBytes = static_cast<int>(sizeof(float)) * channels();
    const int rate = deviceRate(format.rate);
    for (;;) {
      const int ready = SDL_AudioStreamAvailable(stream) / frameBytes;
      if (ready >= frames) break;
      // What the resampler still lacks, at the source's rate; it holds a few frames back.
      const auto lack = static_cast<std::int64_t>(frames - ready) * format.rate / rate + 1;
      const int take = static_cast<int>(std::min<std::int64_t>(lack, 4096));
      input.resize(static_cast<std::size_t>(take) * static_cast<std::size_t>(channels()));
      pullWide(input.data(), take);
      if (SDL_AudioStreamPut(stream, input.data(), take * frameBytes) != 0) break;
    }
    const int got = std::max(0, SDL_AudioStreamGet(stream, out, frames * frameBytes)) / frameBytes;
    if (got < frames)
      std::memset(out + static_cast<std::ptrdiff_t>(got) * channels(), 0,
                  static_cast<std::size_t>(frames - got) * static_cast<std::size_t>(frameBytes));
  }

  void setPull(AudioOutput::Pull next) {
    SDL_LockAudioDevice(id);
    pull = std::move(next);
    // What they held was another play's.
    if (stream) SDL_AudioStreamClear(stream);
    repeated = 0;
    SDL_UnlockAudioDevice(id);
  }

  ~SdlDevice() {
    if (id) {
      SDL_PauseAudioDevice(id, 1);
      SDL_CloseAudioDevice(id);
    }
    if (stream) SDL_FreeAudioStream(stream);
  }
};

// Closing waits for SDL's thread to wake from its buffer's sleep: on the parking's thread.
StreamParking<SdlDevice>& parking() {
  static StreamParking<SdlDevice> parking(kHandOverKeep, [](std::unique_ptr<SdlDevice> device) { device.reset(); });
  return parking;
}

class SdlAudioOutput : public AudioOutput {
 public:
  ~SdlAudioOutput() override { close(); }

  ErrorCode open(const AudioFormat& format, Pull pull) override {
    close();
    if (!initialiseSdlAudio()) return MCIERR_NO_AUDIO_OUTPUT;
    format_ = format;
    // SDL keeps no volume per stream: ours scales what the source gives.
    pull_ = [this, pull = std::move(pull)](float* out, int frames) {
      pull(out, frames);
      if (const float g = gain(); g != 1.0f)
        for (float* s = out; s != out + static_cast<std::ptrdiff_t>(frames) * format_.channels; ++s) *s *= g;
    };
    if (ErrorCode err = acquire()) {
      pull_ = nullptr;
      return err;
    }
    return MCIERR_NONE;
  }

  // A paused device still streams silence to the server, waking both some 20
  // times a second; so a pause parks it, and soon closes it. Whatever was
  // handed over plays out first either way.
  void setPaused(bool paused) override {
    if (paused) {
      release(kHandOverKeep);
      return;
    }
    if (!pull_) return;  // closed
    if (!device_ && acquire() != MCIERR_NONE) {
      reopenFailed_.store(true);
      return;
    }
    SDL_PauseAudioDevice(device_->id, 0);
  }

  // Nothing is dropped: only the device goes sooner than a hand-over's.
  bool pauseDropping() override {
    release(kPausedKeep);
    return false;
  }

  // SDL tells nothing of what waits after its own buffer. Its backends keep
  // about one more buffer of the same size downstream (the sound server's
  // target length, ALSA's second period), so the buffer being filled and one
  // before it are still to be heard.
  std::int64_t latencyFrames() const override { return 2 * bufferFrames_.load(); }

  // A device that SDL found disconnected reads as stopped, even unpaused; so
  // does one that could not be opened again after a pause.
  bool lost() const override {
    if (reopenFailed_.load()) return true;
    const SDL_AudioDeviceID id = id_.load();
    return id != 0 && SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED;
  }

  void close() override {
    release(kHandOverKeep);
    pull_ = nullptr;
    reopenFailed_.store(false);
  }

 private:
  // device_, paused and pulling pull_: a parked one of the format, or a new one.
  ErrorCode acquire() {
    device_ = parking().take([this](const SdlDevice& parked) {
      return parked.format == format_ && SDL_GetAudioDeviceStatus(parked.id) != SDL_AUDIO_STOPPED;
    });
    if (!device_) {
      device_ = std::make_unique<SdlDevice>();
      device_->format = format_;
      SDL_AudioSpec want{};
      want.freq = deviceRate(format_.rate);
      device_->sampleFormat = serverFormat();
      want.format = device_->sampleFormat;
      want.channels = static_cast<Uint8>(deviceChannels(format_.channels));
      // Sized in time: the first sound waits behind one buffer of silence, and
      // at low rates a count of frames would be seconds long.
      want.samples = bufferFramesFor(want.freq);
      want.callback = &SdlDevice::callback;
      want.userdata = device_.get();
      device_->repeats = repeatsFor(format_.rate);
      if (want.freq != format_.rate * device_->repeats) {
        device_->stream = SDL_NewAudioStream(AUDIO_F32SYS, want.channels, format_.rate, AUDIO_F32SYS, want.channels,
                                             want.freq);
        if (!device_->stream) {
          device_.reset();
          return MCIERR_NO_AUDIO_OUTPUT;
        }
      }
      SDL_AudioSpec have{};
      // No changes allowed: SDL converts to the device itself, so the format
      // that pull delivers is exactly the one asked for. Only the buffer size
      // may differ, and the latency is counted in the one obtained.
      device_->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (device_->id == 0) {
        device_.reset();
        return MCIERR_NO_AUDIO_OUTPUT;
      }
      // Counted in the source's frames, which the latency is told in.
      device_->bufferFrames = static_cast<int>(std::int64_t{have.samples} * format_.rate / want.freq);
    }
    bufferFrames_.store(device_->bufferFrames);
    device_->setPull(pull_);
    id_.store(device_->id);
    return MCIERR_NONE;
  }

  void release(std::chrono::milliseconds keep) {
    id_.store(0);
    if (!device_) return;
    SDL_PauseAudioDevice(device_->id, 1);  // takes the device lock: no callback runs after this
    device_->setPull(nullptr);
    parking().park(std::move(device_), keep);
  }

  // Caller's thread.
  AudioFormat format_;
  Pull pull_;  // set from open() to close()
  std::unique_ptr<SdlDevice> device_;  // null while paused and parked
  // Any thread, for lost() and latencyFrames().
  std::atomic<int> bufferFrames_{0};
  std::atomic<SDL_AudioDeviceID> id_{0};  // device_'s id while it is ours
  std::atomic<bool> reopenFailed_{false};
};

}  // namespace

std::unique_ptr<AudioOutput> makeSdlAudioOutput() { return std::make_unique<SdlAudioOutput>(); }

}  // namespace mci

// Output to the sound server through SDL2's audio subsystem.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "audio_output.h"

namespace mci {
namespace {

bool initialiseSdlAudio() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    // Qt owns the process's signals; SDL must not install handlers of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "mmplay");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Playback");
    ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  });
  return ok;
}

class SdlAudioOutput : public AudioOutput {
 public:
  ~SdlAudioOutput() override { close(); }

  ErrorCode open(const AudioFormat& format, Pull pull) override {
    close();
    if (!initialiseSdlAudio()) return MCIERR_NO_AUDIO_OUTPUT;
    pull_ = std::move(pull);
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = 1024;
    want.callback = &SdlAudioOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to the device itself, so the format
    // that pull delivers is exactly the one asked for. Only the buffer size
    // may differ, and the latency follows what was obtained.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return MCIERR_NO_AUDIO_OUTPUT;
    channels_ = have.channels;
    latency_ = 2 * static_cast<std::int64_t>(have.samples);
    return MCIERR_NONE;
  }

  void setPaused(bool paused) override {
    // SDL takes the device lock, so no callback runs once this returns.
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  }

  std::int64_t latencyFrames() const override { return latency_; }

  void close() override {
    if (!device_) return;
    SDL_PauseAudioDevice(device_, 1);
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }

 private:
  static void SDLCALL callback(void* userdata, Uint8* stream, int bytes) {
    auto* self = static_cast<SdlAudioOutput*>(userdata);
    const int frames = bytes / static_cast<int>(sizeof(float) * self->channels_);
    self->pull_(reinterpret_cast<float*>(stream), frames);
  }

  SDL_AudioDeviceID device_ = 0;
  Pull pull_;
  int channels_ = 2;
  std::int64_t latency_ = 0;
};

}  // namespace

std::unique_ptr<AudioOutput> makeSdlAudioOutput() { return std::make_unique<SdlAudioOutput>(); }

std::unique_ptr<AudioOutput> makeAudioOutput() {
  const char* choice = std::getenv("MMPLAY_AUDIO");
  if (choice && std::strcmp(choice, "null") == 0) return makeNullAudioOutput();
  return makeSdlAudioOutput();
}

}  // namespace mci

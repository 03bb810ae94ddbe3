#include "devices/wave_audio_device.h"

#include "devices/engine_device.h"
#include "audio/ffmpeg_audio_source.h"
#include "input/ffmpeg_input.h"

namespace mci {
namespace {

class WaveAudioDevice : public EngineDevice {
 public:
  // A data chunk of no samples opens with length 0: playing it ends at once.
  ErrorCode open(MediaFile file) override {
    closeEngine();
    std::unique_ptr<FfmpegInput> input;
    if (ErrorCode err = FfmpegInput::open(std::move(file), FfmpegInput::Kind::Wave, input)) return err;
    std::unique_ptr<FfmpegAudioSource> source;
    if (ErrorCode err = FfmpegAudioSource::open(std::move(input), -1, source)) return err;
    return openEngine(std::move(source));
  }

  DeviceCaps caps() const override { return DeviceCaps{}; }  // play only
};

}  // namespace

std::unique_ptr<Device> makeWaveAudioDevice() { return std::make_unique<WaveAudioDevice>(); }
}  // namespace mci

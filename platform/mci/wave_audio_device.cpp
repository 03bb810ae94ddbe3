/*
 * Provides a device that refuses every file with MCIERR_UNSUPPORTED_FORMAT and reports default
 * capabilities, created through the factory function.
 */
#include "wave_audio_device.h"

#include "engine_device.h"

namespace mci {
namespace {
class WaveAudioDevice : public EngineDevice {
 public:
  ErrorCode open(MediaFile) override { return MCIERR_UNSUPPORTED_FORMAT; }
  DeviceCaps caps() const override { return {}; }
};
}  // namespace

std::unique_ptr<Device> makeWaveAudioDevice() { return std::make_unique<WaveAudioDevice>(); }
}  // namespace mci

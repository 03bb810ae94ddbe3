// The entry the player finds in the devices module with dlsym.
#include "avi_video_device.h"
#include "device_module.h"
#include "media_device.h"
#include "sequencer_device.h"
#include "wave_audio_device.h"

namespace {

// Names are compared exactly, case included, so a device added to the table also needs a line
// here.
std::unique_ptr<mci::Device> make(std::string_view name) {
  if (name == "waveaudio") return mci::makeWaveAudioDevice();
  if (name == "sequencer") return mci::makeSequencerDevice();
  if (name == "avivideo") return mci::makeAviVideoDevice();
  if (name == "mpegvideo") return mci::makeMediaDevice();
  return nullptr;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] const mci::DeviceModule* mmplay_device_module() {
  // The version is fixed when the module is compiled; load() compares it with the program's own to
  // refuse a stale module.
  static const mci::DeviceModule module{mci::kDeviceModuleVersion, &make};
  return &module;
}

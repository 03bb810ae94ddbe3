// The entry the player finds in the devices module with dlsym.
#include "core/device_module.h"
#include "input/ffmpeg_input.h"
#include "video/waiting_repaint.h"

namespace mci {
#define MMPLAY_DEVICE(type, name, factory, ...) std::unique_ptr<Device> factory();
#include "device_registry.def"
#undef MMPLAY_DEVICE
}  // namespace mci

namespace {

std::unique_ptr<mci::Device> make(std::string_view deviceName) {
  // Every open comes here first, on the user-interface thread.
  static const bool painting = (mci::FfmpegInput::setWhileOpening(&mci::repaintWindowsWhileWaiting), true);
  (void)painting;
#define MMPLAY_DEVICE(type, name, factory, ...) \
  if (deviceName == name) return mci::factory();
#include "device_registry.def"
#undef MMPLAY_DEVICE
  return nullptr;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] const mci::DeviceModule* mmplay_device_module() {
  static const mci::DeviceModule module{mci::kDeviceModuleVersion, &make};
  return &module;
}

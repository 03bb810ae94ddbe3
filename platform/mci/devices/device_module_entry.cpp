// The entry the player finds in the devices module with dlsym.
#include "core/device_module.h"

namespace mci {
#define MMPLAY_DEVICE(type, name, factory, ...) std::unique_ptr<Device> factory();
#include "device_registry.def"
#undef MMPLAY_DEVICE
}  // namespace mci

namespace {

std::unique_ptr<mci::Device> make(std::string_view deviceName) {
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

// The devices of the layer are built into a module of their own, so that the
// program starts and idles without FFmpeg, FluidSynth and SDL2 and the hundred
// and more libraries they pull in. The module is loaded on a worker thread at
// the first sign of use, or at the first open at the latest.
//
// Programs that link the devices in (the tests, the benchmarks) use them
// directly and never load the module.
#pragma once

#include <memory>
#include <string_view>

#include "core/device.h"

namespace mci {

// Bumped whenever Device or this struct changes, so that a stale module is refused.
inline constexpr int kDeviceModuleVersion = 3;

struct DeviceModule {
  int version = kDeviceModuleVersion;
  // The device of the table's name ("waveaudio", ...), or nullptr for a name it does not know.
  std::unique_ptr<Device> (*make)(std::string_view deviceName) = nullptr;
};

// The devices, waiting for a load in progress or loading them now; nullptr if
// they cannot be loaded (the reason goes to the log once).
const DeviceModule* devices();

}  // namespace mci

// The module's one exported symbol; also defined in programs that link the devices in.
#define MMPLAY_DEVICE_MODULE_ENTRY "mmplay_device_module"

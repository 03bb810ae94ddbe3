// The device registry (device_registry.def) as the core reads it: which
// device plays a file, chosen by the file's extension.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mci.h"

namespace mci {

struct DeviceEntry {
  DeviceType type;
  std::string_view name;                     // "waveaudio", "sequencer", "avivideo", "mpegvideo"
  TimeFormat format;
  std::vector<std::string_view> extensions;  // lower case, without the dot
};

const std::vector<DeviceEntry>& deviceTable();
// The entry for a path's extension (case-insensitive), or nullptr.
const DeviceEntry* deviceForPath(std::string_view path);

}  // namespace mci

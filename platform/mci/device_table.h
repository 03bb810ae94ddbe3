// The one table that chooses a device from a file's extension.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mci {

struct DeviceEntry {
  std::string_view name;                     // "waveaudio", "sequencer", "avivideo", "mpegvideo"
  std::vector<std::string_view> extensions;  // lower case, without the dot
};

const std::vector<DeviceEntry>& deviceTable();
// The entry for a path's extension (case-insensitive), or nullptr.
const DeviceEntry* deviceForPath(std::string_view path);

}  // namespace mci

/*
 * Builds the device table once from device_registry.def and answers lookups by path, type or name
 * with a linear scan in registry order, so the first match wins. Returned entry pointers refer to
 * the static table and stay valid while the program runs.
 */
#include "core/device_table.h"

#include <algorithm>
#include <cctype>

namespace mci {

const std::vector<DeviceEntry>& deviceTable() {
  static const std::vector<DeviceEntry> table{
#define MMPLAY_DEVICE(type, name, factory, format, ...) {DeviceType::type, name, TimeFormat::format, {__VA_ARGS__}},
#include "device_registry.def"
#undef MMPLAY_DEVICE
  };
  return table;
}

const DeviceEntry* deviceForPath(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // "/a.b/Song.MID" gives "mid", since the folder's dot is cut off first; ".wav" is a hidden name
  // without an extension and gives nullptr.
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& entry : deviceTable())
    if (std::find(entry.extensions.begin(), entry.extensions.end(), ext) != entry.extensions.end()) return &entry;
  return nullptr;
}

std::string_view deviceName(DeviceType type) {
  for (const auto& entry : deviceTable())
    if (entry.type == type) return entry.name;
  // A type with no registry row gives an empty view.
  return {};
}

std::optional<TimeFormat> timeFormat(std::string_view name) {
  for (const auto& entry : deviceTable())
    if (entry.name == name) return entry.format;
  return std::nullopt;
}

}  // namespace mci

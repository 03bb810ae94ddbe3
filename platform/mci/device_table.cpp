/*
 * Chooses a device by comparing the lower-cased extension of a path with a fixed table; the file
 * itself is never opened. The table lives until the program ends, so returned pointers stay valid.
 */
#include "device_table.h"

#include <algorithm>
#include <cctype>


namespace mci {

const std::vector<DeviceEntry>& deviceTable() {
  static const std::vector<DeviceEntry> table{
      {"waveaudio", {"wav"}},
      {"sequencer", {"mid", "midi", "rmi"}},
      {"avivideo", {"avi"}},
      {"mpegvideo",
       {"mp3", "ogg", "oga", "opus", "flac", "aac", "m4a", "mp4", "m4v", "mov", "mkv", "mka", "webm", "mpg", "mpeg",
        "m1v", "m2v", "mpv", "ts", "m2ts", "vob"}},
  };
  return table;
}

const DeviceEntry* deviceForPath(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // "song" and ".wav" both give nullptr: a leading dot marks a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  std::string ext(name.substr(dot + 1));
  // Taken as unsigned char because tolower is undefined for negative values, which bytes of a
  // UTF-8 name can be.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& entry : deviceTable())
    if (std::find(entry.extensions.begin(), entry.extensions.end(), ext) != entry.extensions.end()) return &entry;
  return nullptr;
}

}  // namespace mci

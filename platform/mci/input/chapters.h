// A file's own chapter list (Matroska, MP4, Ogg), as the demuxer read it.
//
// Threads: whoever holds the input.
#pragma once

#include <cstdint>
#include <vector>

#include "core/device.h"

struct AVFormatContext;

namespace mci {

// The chapters in order of their start, in milliseconds from `originUs`
// (where the device's time 0 lies on the file's time line), none before it;
// an untitled chapter is called by its number, as players show it.
std::vector<Chapter> readChapters(const AVFormatContext* format, std::int64_t originUs);

}  // namespace mci

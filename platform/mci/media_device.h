// The mpegvideo device: the formats that FFmpeg plays beyond the three that
// have devices of their own (MPEG audio, Ogg Vorbis and Opus, FLAC, AAC/M4A,
// MP4/MOV, Matroska/WebM, MPEG streams). Its time format is milliseconds.
// A file with a moving picture plays on the avivideo device's machinery
// (picture, sound as the clock, steps by whole frames); a file of sound alone
// on the audio engine, as a WAVE does.
//
// Threads: as Device; the device it plays through keeps its own threads.
#pragma once

#include <memory>

#include "device.h"

namespace mci {

std::unique_ptr<Device> makeMediaDevice();

}  // namespace mci

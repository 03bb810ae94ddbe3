// The mpegvideo device: the formats that FFmpeg plays beyond the three that
// have devices of their own (MPEG audio, Ogg Vorbis and Opus, FLAC, AAC/M4A,
// MP4/MOV, Matroska/WebM, MPEG streams). Its time format is milliseconds.
// A file with a moving picture plays on the avivideo device's machinery
// (picture, sound as the clock, steps by whole frames); a file of sound alone
// on the audio engine, as a WAVE does. Where the container tells no length,
// it is measured first (stream_length.h) and the device plays once it is
// known; where it tells only a guess from the bit rate, the device plays at
// once on the guess and takes the measured length when it is known.
//
// Threads: as Device; the device it plays through keeps its own threads, and
// the measuring runs on one of its own, joined by a close. The length it
// measured is taken, and raised as a change, on the user-interface thread.
#pragma once

#include <memory>

#include "core/device.h"

namespace mci {

std::unique_ptr<Device> makeMediaDevice();

}  // namespace mci

// The length of a file whose container tells none, or only a guess from its
// bit rate (an elementary stream, a program stream without timestamps): read
// off its packets once, with no decoding, and remembered for that file, so
// that every input a device opens on it, and a reopen of the same file (the
// switch to the strip and back), has it at once.
//
// Threads: measureLength() runs on whichever thread owns the context; the
// remembered lengths are shared under a lock of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "core/media_file.h"

struct AVFormatContext;

namespace mci {
class FfmpegInput;
}

namespace mci {

// True when `format` gives no length of its own, or only one guessed from its bit rate.
bool lengthIsGuessed(const AVFormatContext* format);

// Reads `input` through to its end and remembers what it holds for its file.
// Gives up, remembering nothing, when `cancel` is set (the input's own reads
// should watch it too, so that a blocked read returns) or after a bound on the
// time spent; false then. A damaged tail ends the stream where it begins, and
// so does a long run of bytes with no packet (FfmpegInput::readFrame), as it
// does for the players.
bool measureLength(FfmpegInput& input, const std::atomic<bool>& cancel);

// The length measured for `file`, in milliseconds, if there is one.
std::optional<std::int64_t> measuredMilliseconds(const MediaFile& file);

// Gives `format` the length measured for `file`, if there is one; true then.
bool applyMeasuredLength(AVFormatContext* format, const MediaFile& file);

}  // namespace mci

// One frame of a film's picture at the film's own size, decoded afresh from
// a handle of its own, so that the video thread's decoder, drawing at the
// window's size, is neither asked nor disturbed.
//
// Threads: whichever calls it; it shares nothing.
#pragma once

#include <QImage>
#include <cstdint>

#include "core/media_file.h"
#include "input/ffmpeg_input.h"

namespace mci {

// The frame shown at `index` (the last one at or before it), converted as
// the window converts it.
ErrorCode captureFrame(const MediaFile& film, FfmpegInput::Kind kind, std::int64_t index, QImage& out);

}  // namespace mci

/*
 * Answers every open with MCIERR_UNSUPPORTED_FORMAT, leaving the caller's pointer as it was.
 */
#include "ffmpeg_input.h"

namespace mci {

FfmpegInput::~FfmpegInput() = default;

ErrorCode FfmpegInput::open(MediaFile, Kind, std::unique_ptr<FfmpegInput>&) { return MCIERR_UNSUPPORTED_FORMAT; }

std::uint64_t FfmpegInput::nestedOpenAttempts() { return 0; }

}  // namespace mci

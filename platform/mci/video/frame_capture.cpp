/*
 * Ownership passes down a chain, from reopened handle to input to decoder, which then seeks and
 * renders once; a failing step returns early, leaving the caller's image untouched.
 */
#include "video/frame_capture.h"

#include "video/video_decoder.h"

namespace mci {

ErrorCode captureFrame(const MediaFile& film, FfmpegInput::Kind kind, std::int64_t index, QImage& out) {
  MediaFile handle;
  if (ErrorCode err = film.reopen(handle)) return err;
  std::unique_ptr<FfmpegInput> input;
  if (ErrorCode err = FfmpegInput::open(std::move(handle), kind, input)) return err;
  std::unique_ptr<VideoDecoder> decoder;
  if (ErrorCode err = VideoDecoder::open(std::move(input), decoder)) return err;
  // Out-of-range indexes are clamped: of 100 frames, 250 seeks to 99 and -3 to 0.
  if (!decoder->seek(std::clamp<std::int64_t>(index, 0, decoder->frames() - 1), [] { return true; }))
    return MCIERR_DEVICE_FAILED;
  // Its own copy: the scaler's memory goes with the decoder.
  out = decoder->render(decoder->naturalSize()).copy();
  // Copying a null image gives null, so a failed render shows here, with `out` already
  // overwritten.
  return out.isNull() ? MCIERR_DEVICE_FAILED : MCIERR_NONE;
}

}  // namespace mci

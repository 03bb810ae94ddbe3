/*
 * Plays a film through an AviVideoDevice that counts in frames while its own callers count in
 * milliseconds. Targets and loop ends go in through toFrame, positions and lengths come out
 * through toMs, and both use the inner device's frame rate, so open must have succeeded before any
 * of them is called.
 */
#include "devices/media_video_device.h"

#include <algorithm>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace mci {

bool hasMovingPicture(const FfmpegInput& input) {
  const AVFormatContext* format = input.context();
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    // A video stream that FFmpeg has no decoder for does not count as a picture.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
        avcodec_find_decoder(stream->codecpar->codec_id))
      return true;
  }
  return false;
}

ErrorCode MediaVideoDevice::open(MediaFile file) {
  auto video = std::make_unique<AviVideoDevice>(FfmpegInput::Kind::Media);
  video->onChange(changeSink());
  if (ErrorCode err = video->open(std::move(file))) return err;
  video_ = std::move(video);
  return MCIERR_NONE;
}

ErrorCode MediaVideoDevice::seek(std::int64_t to) {
  // The frame shown at `to`, so that the position reads back at or just before it.
  const std::int64_t frames = video_->length();
  // length() is rounded down, so converting it back can miss the end: 100 frames at 30000/1001
  // last 3336 ms, which toFrame makes frame 99. Hence the frame count itself is used.
  return video_->seek(to >= length() ? frames : std::clamp<std::int64_t>(toFrame(to), 0, frames));
}

ErrorCode MediaVideoDevice::setViewing(const Viewing& viewing) {
  viewing_ = viewing;
  Viewing frames = viewing;
  frames.loopFrom = toFrame(viewing.loopFrom);
  // The -1 for no loop bypasses toFrame, which would raise it to 0.
  frames.loopTo = viewing.looping() ? toFrame(viewing.loopTo) : -1;
  return video_->setViewing(frames);
}

std::int64_t MediaVideoDevice::position() const { return std::min(toMs(video_->position()), length()); }

std::int64_t MediaVideoDevice::toMs(std::int64_t frame) const {
  return av_rescale_rnd(frame, 1000 * video_->frameRateDen(), video_->frameRateNum(), AV_ROUND_DOWN);
}

std::int64_t MediaVideoDevice::toFrame(std::int64_t ms) const {
  return av_rescale_rnd(std::max<std::int64_t>(ms, 0), video_->frameRateNum(), 1000 * video_->frameRateDen(),
                        AV_ROUND_DOWN);
}

}  // namespace mci

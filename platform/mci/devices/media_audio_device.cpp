/*
 * Plays a sound file from the input probed beforehand: open() reads its chapters, then passes it
 * to the audio engine.
 */
#include "devices/media_audio_device.h"

#include <utility>

#include "audio/ffmpeg_audio_source.h"
#include "input/chapters.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace mci {

MediaAudioDevice::MediaAudioDevice(std::unique_ptr<FfmpegInput> input) : input_(std::move(input)) {}

ErrorCode MediaAudioDevice::open(MediaFile) {
  const AVFormatContext* format = input_->context();
  // Read before input_ is moved away below; a missing start time counts as 0.
  chapters_ = readChapters(format, format->start_time != AV_NOPTS_VALUE ? format->start_time : 0);
  std::unique_ptr<FfmpegAudioSource> source;
  if (ErrorCode err = FfmpegAudioSource::open(std::move(input_), -1, source)) return err;
  return openEngine(std::move(source));
}

}  // namespace mci

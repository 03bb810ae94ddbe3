/*
 * Builds an FfmpegAudioSource from the input given at construction and starts the engine on it;
 * open() moves that input out, so it serves one call.
 */
#include "devices/media_audio_device.h"

#include <utility>

#include "audio/ffmpeg_audio_source.h"

namespace mci {

MediaAudioDevice::MediaAudioDevice(std::unique_ptr<FfmpegInput> input) : input_(std::move(input)) {}

ErrorCode MediaAudioDevice::open(MediaFile) {
  std::unique_ptr<FfmpegAudioSource> source;
  if (ErrorCode err = FfmpegAudioSource::open(std::move(input_), -1, source)) return err;
  return openEngine(std::move(source));
}

}  // namespace mci

// Sound alone, of a file the mpegvideo device has probed: it plays on the
// audio engine as a WAVE does.
//
// Threads: as EngineDevice.
#pragma once

#include <memory>
#include <vector>

#include "devices/engine_device.h"
#include "input/ffmpeg_input.h"

namespace mci {

// Sound alone. It plays the input that was probed to choose it, so open()'s
// own handle goes unused rather than probing the file a second time.
class MediaAudioDevice final : public EngineDevice {
 public:
  explicit MediaAudioDevice(std::unique_ptr<FfmpegInput> input);

  ErrorCode open(MediaFile) override;
  DeviceCaps caps() const override { return DeviceCaps{}; }  // play only
  std::vector<Chapter> chapters() const override { return chapters_; }

 private:
  std::unique_ptr<FfmpegInput> input_;  // until open()
  std::vector<Chapter> chapters_;
};

}  // namespace mci

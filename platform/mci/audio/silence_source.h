// Silence of a given length: the clock of a picture that has no sound.
// Threads: the engine's decoding thread, as every PcmSource.
#pragma once

#include <cstdint>

#include "audio/audio_engine.h"

namespace mci {

class SilenceSource : public PcmSource {
 public:
  SilenceSource(std::int64_t frames, int rate) : length_(frames), rate_(rate) {}
  AudioFormat format() const override { return {rate_, 1}; }
  std::int64_t lengthFrames() const override { return length_; }
  bool seekFrame(std::int64_t frame) override;
  std::int64_t read(float* out, std::int64_t frames) override;

 private:
  std::int64_t length_;
  int rate_;
  std::int64_t at_ = 0;
};

}  // namespace mci

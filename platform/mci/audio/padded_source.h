// A sound track carried on with silence to a given length, so that the clock
// runs until the last picture when the sound is the shorter of the two.
// Threads: the engine's decoding thread, as every PcmSource.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/audio_engine.h"

namespace mci {

class PaddedSource : public PcmSource {
 public:
  PaddedSource(std::unique_ptr<PcmSource> inner, std::int64_t length);
  AudioFormat format() const override { return inner_->format(); }
  std::int64_t lengthFrames() const override { return length_; }
  bool seekFrame(std::int64_t frame) override;
  // The sound plays out whole even where it runs past the length its header gave.
  std::int64_t read(float* out, std::int64_t frames) override;

 private:
  std::unique_ptr<PcmSource> inner_;
  std::int64_t innerLength_;
  std::int64_t length_;
  std::int64_t at_ = 0;
  bool innerDone_ = false;
};

}  // namespace mci

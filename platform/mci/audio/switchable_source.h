// A sound that can change to another track of the same film while it plays:
// the next track is handed over from any thread, and the decoding thread
// takes it at the frame it has reached, so that the sound goes on in step
// with no gap (what is queued already plays out first). A track must come at
// the rate and channel count of the first (the engine's output is fixed):
// offer() refuses any other.
//
// Threads: offer() from any thread (mutex_ guards pending_); everything else
// is the engine's decoding thread's, which owns current_ and at_.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/audio_engine.h"

namespace mci {

class SwitchableSource : public PcmSource {
 public:
  explicit SwitchableSource(std::unique_ptr<PcmSource> first);
  AudioFormat format() const override { return format_; }
  std::int64_t lengthFrames() const override { return length_; }
  bool seekFrame(std::int64_t frame) override;
  std::int64_t read(float* out, std::int64_t frames) override;

  // False when `next` does not fit the sound being played.
  bool offer(std::unique_ptr<PcmSource> next);

 private:
  void takePending();

  const AudioFormat format_;
  const std::int64_t length_;
  std::unique_ptr<PcmSource> current_;
  std::int64_t at_ = 0;

  std::mutex mutex_;
  std::unique_ptr<PcmSource> pending_;
};

}  // namespace mci

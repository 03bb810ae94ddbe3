// The part that every device whose clock is its sound shares: play, pause,
// stop, seek, position and mode on top of an AudioEngine. A device supplies
// its PcmSource and, if not milliseconds, its time format.
//
// Threads: as Device (user-interface thread); the engine keeps its own.
#pragma once

#include <algorithm>
#include <memory>

#include "audio/audio_engine.h"
#include "core/device.h"

namespace mci {

class EngineDevice : public Device {
 public:
  EngineDevice() {
    engine_.onVolumeChange([this] { changed(Change::Volume); });
  }
  ErrorCode play(std::function<void()> onEnd) override;
  ErrorCode pause() override;
  ErrorCode stop() override;
  ErrorCode seek(std::int64_t to) override;
  ErrorCode seekExact(std::int64_t to, std::int64_t exact) override;
  std::int64_t position() const override;
  std::int64_t stopExact() override;
  std::int64_t length() const override;
  Mode mode() const override;
  bool failed() const override { return engine_.failed(); }
  ErrorCode setVolume(std::int64_t thousandths) override {
    engine_.setVolumeThousandths(thousandths);
    return MCIERR_NONE;
  }
  std::int64_t volume() const override { return engine_.volumeThousandths(); }
  // Sound alone: the speed and the loop; the delays are kept, with no picture to move against.
  ErrorCode setViewing(const Viewing& viewing) override;
  Viewing viewing() const override { return viewing_; }

 protected:
  // Opens the engine on the output that MMPLAY_AUDIO chooses.
  ErrorCode openEngine(std::unique_ptr<PcmSource> source);
  ErrorCode openEngine(std::unique_ptr<PcmSource> source, std::unique_ptr<AudioOutput> output);
  void closeEngine() { engine_.close(); }
  // Whether sample frame `exact` may stand for unit `to` in seekExact(). The
  // sound stops where the output has played out what it held, up to its
  // latency after the position shown last; no output holds a second.
  bool exactFits(std::int64_t to, std::int64_t exact) const {
    return exact >= unitsToFrames(std::max<std::int64_t>(to, 0)) &&
           exact < unitsToFrames(to + 2) + engine_.format().rate && exact <= engine_.lengthFrames();
  }
  // Time format: milliseconds unless a device says otherwise.
  virtual std::int64_t framesToUnits(std::int64_t frames) const;
  virtual std::int64_t unitsToFrames(std::int64_t units) const;

  AudioEngine engine_;
  bool paused_ = false;  // user-interface thread
  Viewing viewing_;      // user-interface thread
};

}  // namespace mci

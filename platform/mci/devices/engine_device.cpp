#include "devices/engine_device.h"

#include <algorithm>
#include <utility>

namespace mci {

ErrorCode EngineDevice::openEngine(std::unique_ptr<PcmSource> source) {
  std::unique_ptr<AudioOutput> output = makeAudioOutput(source->format());
  return engine_.open(std::move(source), std::move(output));
}

ErrorCode EngineDevice::openEngine(std::unique_ptr<PcmSource> source, std::unique_ptr<AudioOutput> output) {
  return engine_.open(std::move(source), std::move(output));
}

ErrorCode EngineDevice::play(std::function<void()> onEnd) {
  // The sound server went away, or none answered at the open: a server that
  // answers now, or another output, takes the play on from where it stood.
  if (ErrorCode err = engine_.reviveOutput()) {
    paused_ = true;  // held where it stands until then
    return err;
  }
  engine_.play(std::move(onEnd));
  paused_ = false;
  return MCIERR_NONE;
}

ErrorCode EngineDevice::pause() {
  engine_.pause();
  paused_ = true;
  return MCIERR_NONE;
}

ErrorCode EngineDevice::stop() {
  engine_.pause();
  paused_ = false;
  return MCIERR_NONE;
}

ErrorCode EngineDevice::seek(std::int64_t to) {
  // The end in whole units lies up to one unit before the last frame.
  engine_.seek(to >= length() ? engine_.lengthFrames() : unitsToFrames(std::max<std::int64_t>(to, 0)));
  paused_ = false;
  return MCIERR_NONE;
}

ErrorCode EngineDevice::seekExact(std::int64_t to, std::int64_t exact) {
  if (!exactFits(to, exact)) return seek(to);
  engine_.seek(exact);
  paused_ = false;
  return MCIERR_NONE;
}

std::int64_t EngineDevice::stopExact() {
  engine_.pauseHandingOver();  // holds the cursor once the output no longer pulls
  return engine_.positionFrames();
}

std::int64_t EngineDevice::position() const {
  if (engine_.ended()) return length();
  return std::min(framesToUnits(engine_.positionFrames()), length());
}

std::int64_t EngineDevice::length() const { return framesToUnits(engine_.lengthFrames()); }

Mode EngineDevice::mode() const {
  if (engine_.playing()) return Mode::Playing;
  if (engine_.failed() && engine_.outputLost()) return Mode::Paused;  // held where it was heard, as a pause holds
  return paused_ ? Mode::Paused : Mode::Stopped;
}

ErrorCode EngineDevice::setViewing(const Viewing& viewing) {
  const Viewing was = std::exchange(viewing_, viewing);
  if (viewing.speed != was.speed) engine_.setSpeed(static_cast<double>(viewing.speed) / 1000.0);
  if (viewing.loopDiffers(was))
    engine_.setLoop(unitsToFrames(viewing.loopFrom), viewing.looping() ? unitsToFrames(viewing.loopTo) : -1);
  return MCIERR_NONE;
}

std::int64_t EngineDevice::framesToUnits(std::int64_t frames) const {
  // To the nearest unit: the frame that a seek to P holds, floor(P x rate / 1000),
  // then reads back as P.
  const std::int64_t rate = engine_.format().rate;
  return rate > 0 ? (frames * 1000 + rate / 2) / rate : 0;
}

std::int64_t EngineDevice::unitsToFrames(std::int64_t units) const {
  return units * engine_.format().rate / 1000;
}

}  // namespace mci

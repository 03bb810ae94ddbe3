#include "audio/audio_engine.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/tempo_filter.h"

namespace mci {

AudioEngine::~AudioEngine() { close(); }

ErrorCode AudioEngine::open(std::unique_ptr<PcmSource> source, std::unique_ptr<AudioOutput> output) {
  close();
  if (!source || !output) return MCIERR_DEVICE_FAILED;
  format_ = source->format();
  if (format_.rate <= 0 || format_.channels <= 0) return MCIERR_UNSUPPORTED_FORMAT;
  length_ = std::max<std::int64_t>(0, source->lengthFrames());
  source_ = std::move(source);
  output->setVolume(volume_);  // before the stream exists, so that it starts at it
  output->onVolumeChange(volumeChanged_);
  ErrorCode err = output->open(format_, [this](float* out, int frames) { pull(out, frames); });
  if (err == MCIERR_NO_AUDIO_OUTPUT) {
    // No sound server yet: the medium opens held, as one whose server went
    // away, and a play once one answers takes it on (reviveOutput).
    output = makeAbsentAudioOutput();
    output->setVolume(volume_);
    output->onVolumeChange(volumeChanged_);
    err = output->open(format_, {});
  }
  if (err) {
    source_.reset();
    return err;
  }
  output_ = std::move(output);
  {
    std::lock_guard lock(mutex_);
    quit_ = false;
    requestRun_ = false;
    queue_.clear();
  }
  heldFrame_ = 0;
  clock_.hold(0);
  ended_ = false;
  failed_ = false;
  state_ = State::Held;
  decoder_ = std::thread([this] { decodeLoop(); });
  return MCIERR_NONE;
}

ErrorCode AudioEngine::replaceOutput(std::unique_ptr<AudioOutput> output) {
  if (state_ == State::Closed || playing() || !output) return MCIERR_DEVICE_FAILED;
  output->setVolume(volume());  // the lost one's, a mixer's change included
  output->onVolumeChange(volumeChanged_);
  if (ErrorCode err = output->open(format_, [this](float* out, int frames) { pull(out, frames); })) return err;
  output_->close();  // pull is never called from the lost one again
  std::unique_ptr<AudioOutput> lost;
  {
    std::lock_guard lock(mutex_);
    lost = std::exchange(output_, std::move(output));
  }
  return MCIERR_NONE;
}

ErrorCode AudioEngine::reviveOutput() {
  if (!outputLost() || playing()) return MCIERR_NONE;
  return replaceOutput(makeAudioOutput(format_)) == MCIERR_NONE ? MCIERR_NONE : MCIERR_AUDIO_GONE;
}

void AudioEngine::close() {
  if (state_ == State::Closed) return;
  {
    std::lock_guard gate(gateMutex_);
    gate_ = 0;
  }
  // Only a pause that handed the output over lets its sound play out past the close.
  if (state_ == State::Playing && output_) output_->pauseDropping();
  if (output_) output_->close();  // after this the output thread never calls pull
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    queue_.clear();
    onEnd_ = nullptr;
  }
  wake_.notify_all();
  if (decoder_.joinable()) decoder_.join();
  output_.reset();
  source_.reset();
  state_ = State::Closed;
}

void AudioEngine::flush(std::int64_t frame) {
  // A new serial makes every queued or in-flight block stale at once.
  std::lock_guard lock(mutex_);
  ++requestSerial_;
  requestFrame_ = frame;
  requestSpeed_ = speed_;
  queue_.clear();
  playSerial_.store(requestSerial_);
}

void AudioEngine::play(std::function<void()> onEnd) {
  if (!prepare(onEnd)) return;
  waitForStart();
  clock_.start(heldFrame_, format_.rate * speed_, heardFrom_);
  state_ = State::Playing;
  output_->setPaused(false);
}

void AudioEngine::playAwaiting(std::function<void()> onEnd, std::uint64_t token) {
  if (!prepare(onEnd)) return;
  state_ = State::Playing;
  std::lock_guard gate(gateMutex_);
  gate_ = token;
  gateFrame_ = heldFrame_;
  gateFrom_ = heardFrom_;
  gateRate_ = format_.rate * speed_;
}

bool AudioEngine::release(std::uint64_t token) {
  {
    std::lock_guard gate(gateMutex_);
    if (gate_ != token || token == 0) return false;
  }
  waitForStart();
  std::lock_guard gate(gateMutex_);
  if (gate_ != token) return false;
  gate_ = 0;
  clock_.start(gateFrame_, gateRate_, gateFrom_);
  output_->setPaused(false);
  return true;
}

void AudioEngine::waitForStart() {
  // An output that starts before the first blocks would play silence ahead
  // of them, or between them, as long as its whole buffer on some servers.
  std::unique_lock lock(mutex_);
  queued_.wait_for(lock, kFirstBlockWait, [this] { return quit_ || startReady(); });
}

bool AudioEngine::prepare(std::function<void()>& onEnd) {
  if (state_ == State::Closed) return false;
  if (state_ == State::Playing && !ended_.load() && !failed_.load()) {
    std::lock_guard lock(mutex_);
    onEnd_ = std::move(onEnd);  // only the notice changes
    return false;
  }
  // It ended, or its output was lost: play again from where it stopped, as held.
  if (state_ == State::Playing) heldFrame_ = failed_.load() ? failedAt_.load() : length_;
  {
    std::lock_guard gate(gateMutex_);
    gate_ = 0;
  }
  // Asked before the output pauses, which parks a stream taken over.
  const auto ahead = static_cast<std::int64_t>(std::llround(static_cast<double>(output_->handedOverFrames()) * speed_));
  heardFrom_ = std::max<std::int64_t>(0, heldFrame_ - ahead);
  output_->setPaused(true);
  ended_ = false;
  failed_ = false;
  segmentStart_ = heldFrame_;
  cursor_ = heldFrame_;
  {
    std::lock_guard lock(mutex_);
    onEnd_ = std::move(onEnd);
    requestRun_ = true;
  }
  flush(heldFrame_);
  wake_.notify_all();
  return true;
}

bool AudioEngine::startReady() const {
  const std::int64_t wanted = (kStartMs * format_.rate / 1000 + kBlockFrames - 1) / kBlockFrames;
  const std::size_t blocks = std::min(static_cast<std::size_t>(wanted), queueBlocks());
  return queue_.size() >= blocks || (!queue_.empty() && queue_.back().end);
}

void AudioEngine::pause() { stopOutput(true); }

void AudioEngine::pauseHandingOver() { stopOutput(false); }

void AudioEngine::stopOutput(bool dropping) {
  if (state_ != State::Playing) return;
  {
    std::lock_guard gate(gateMutex_);
    gate_ = 0;  // a play that still waits never starts
  }
  // What an output was handed and did not drop still plays out after it
  // pauses, so the sound stops at the cursor, not at the frame being heard
  // now: holding the cursor makes the next play go on without repeating that
  // stretch. Either call returns once pull is no longer running, so the
  // cursor stands still.
  bool dropped = false;
  if (dropping)
    dropped = output_->pauseDropping();
  else
    output_->setPaused(true);
  const std::int64_t cursor = std::min(cursor_.load(), length_);
  heldFrame_ = ended_.load()    ? length_
               : failed_.load() ? failedAt_.load()
               : dropped        ? std::min(clock_.read(), cursor)
                                : cursor;
  {
    std::lock_guard lock(mutex_);
    requestRun_ = false;
    onEnd_ = nullptr;
  }
  flush(heldFrame_);
  clock_.hold(heldFrame_);
  ended_ = false;
  state_ = State::Held;
}

void AudioEngine::setVolume(double level) {
  volume_ = level;
  if (output_) output_->setVolume(level);
}

void AudioEngine::seek(std::int64_t frame) {
  if (state_ == State::Closed) return;
  pause();
  heldFrame_ = std::clamp<std::int64_t>(frame, 0, length_);
  clock_.hold(heldFrame_);
  ended_ = false;
}

void AudioEngine::restartHere() {
  if (state_ != State::Playing || ended_.load() || failed_.load()) return;
  std::function<void()> onEnd;
  {
    std::lock_guard lock(mutex_);
    onEnd = std::move(onEnd_);
  }
  stopOutput(true);
  play(std::move(onEnd));
}

void AudioEngine::setSpeed(double speed) {
  if (speed <= 0 || speed == speed_) return;
  speed_ = speed;
  restartHere();
}

void AudioEngine::setLoop(std::int64_t from, std::int64_t to) {
  {
    std::lock_guard lock(mutex_);
    loopFrom_ = std::clamp<std::int64_t>(from, 0, length_);
    loopTo_ = std::min(to, length_);
  }
  if (to > from) restartHere();
}

void AudioEngine::decodeLoop() {
  std::uint64_t serial = 0;
  std::int64_t frame = 0;      // the source's next frame
  bool producing = false;
  std::vector<float> buffer;
  // At a speed other than 1 the source's frames go through the tempo filter;
  // the frames it gives are placed on the source by the segment they are of.
  double speed = 1.0;
  std::unique_ptr<TempoFilter> tempo;
  std::int64_t segmentMedia = 0;  // the source frame the segment began at
  std::int64_t segmentOut = 0;    // frames produced in it
  bool jumped = false;            // the next block begins a loop's return
  bool drained = false;           // the source ended and the filter gave its last frames
  for (;;) {
    bool seekNeeded = false;
    std::int64_t loopFrom = 0, loopTo = -1;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [&] {
        return quit_ ||
               (requestRun_ && (requestSerial_ != serial || (producing && queue_.size() < queueBlocks())));
      };
      bool lost = false;
      for (;;) {
        lost = requestRun_ && !ended_.load() && !failed_.load() && output_->lost();
        if (lost) break;
        if (!requestRun_) {
          // Nothing plays: no output to watch, and nothing wakes a paused player.
          wake_.wait(lock, [&] { return quit_ || requestRun_; });
          if (ready()) break;
          continue;
        }
        if (wake_.wait_for(lock, kOutputPoll, ready)) break;
      }
      if (quit_) return;
      if (lost) {
        // The play ends here, with its notice, instead of waiting for pulls
        // that never come; it is held where it was last heard, which the
        // position showed.
        requestRun_ = false;
        queue_.clear();
        std::function<void()> onEnd = fail(std::min(cursor_.load(), clock_.read()));
        lock.unlock();
        if (onEnd) onEnd();
        continue;
      }
      if (requestSerial_ != serial) {
        serial = requestSerial_;
        frame = requestFrame_;
        speed = requestSpeed_;
        producing = true;
        seekNeeded = true;
      }
      loopFrom = loopFrom_;
      loopTo = loopTo_;
    }
    const bool looping = loopTo > loopFrom;
    if (looping && frame >= loopTo && !seekNeeded) {
      // Back to the loop's start. The tempo filter's last few milliseconds of
      // the end go with its old graph: a loop's turn is no place for them.
      frame = loopFrom;
      seekNeeded = jumped = true;
    }
    if (seekNeeded) {
      segmentMedia = frame;
      segmentOut = 0;
      drained = false;
      tempo = speed != 1.0 ? TempoFilter::make(format_, speed) : nullptr;
    }
    Block block;
    block.serial = serial;
    block.speed = tempo ? speed : 1.0;
    block.start = segmentMedia + static_cast<std::int64_t>(std::llround(static_cast<double>(segmentOut) * block.speed));
    block.jump = jumped;
    if (seekNeeded && !source_->seekFrame(frame)) {
      block.end = true;
    } else if (drained) {
      block.end = true;
    } else {
      const std::int64_t want = looping && frame < loopTo ? std::min(kBlockFrames, loopTo - frame) : kBlockFrames;
      buffer.resize(static_cast<std::size_t>(kBlockFrames * format_.channels));
      const std::int64_t n = source_->read(buffer.data(), want);
      if (n < 0 || (n == 0 && !tempo)) {
        block.end = true;
        block.broken = n < 0;
      } else if (!tempo) {
        block.data.assign(buffer.begin(), buffer.begin() + n * format_.channels);
        frame += n;
      } else {
        // The filter gives what it can; at the source's end, all it holds.
        if (!tempo->push(buffer.data(), n) || !tempo->pull(block.data)) {
          block.end = block.broken = true;
        } else {
          frame += n;
          drained = n == 0;
          if (block.data.empty()) {
            if (!drained) continue;  // more in before anything comes out
            block.end = true;
          }
        }
      }
    }
    if (!block.end) {
      jumped = false;
      segmentOut += static_cast<std::int64_t>(block.data.size()) / format_.channels;
    }
    {
      std::lock_guard lock(mutex_);
      if (block.end) producing = false;
      if (serial == requestSerial_ && requestRun_) queue_.push_back(std::move(block));
    }
    queued_.notify_all();
  }
}

void AudioEngine::reportHeard(std::int64_t waiting) {
  const std::int64_t cursor = cursor_.load();
  if (segments_.empty()) {
    clock_.heard(cursor - waiting, std::min(cursor, length_));
    return;
  }
  // The frame being heard left the output's hands `waiting` frames ago, maybe before a loop's return.
  const std::int64_t heard = outFrames_ + (endSeen_ ? endSilence_ : 0) - waiting;
  while (segments_.size() > 1 && segments_[1].out <= heard) segments_.pop_front();
  const Segment& segment = segments_.front();
  const auto at = [&](std::int64_t out) {
    return segment.media + static_cast<std::int64_t>(std::llround(static_cast<double>(out - segment.out) * segment.speed));
  };
  const std::int64_t ceiling = segments_.size() > 1 ? at(segments_[1].out) : cursor;
  if (segment.id != heardSegment_) {
    if (segment.jump) clock_.jumped(std::max(segment.media, at(heard)));
    heardSegment_ = segment.id;
  }
  clock_.heard(at(heard), std::min(ceiling, length_));
}

std::function<void()> AudioEngine::fail(std::int64_t frame) {
  failedAt_.store(std::clamp(frame, segmentStart_.load(), length_));
  clock_.hold(failedAt_.load());
  failed_.store(true);
  std::function<void()> onEnd = std::move(onEnd_);
  onEnd_ = nullptr;
  return onEnd;
}

void AudioEngine::pull(float* out, int frames) {
  const std::uint64_t serial = playSerial_.load();
  const int channels = format_.channels;
  int filled = 0;
  std::function<void()> onEnd;
  bool refill = false;
  {
    std::lock_guard lock(mutex_);
    if (serial != pullSerial_) {
      pullSerial_ = serial;
      pullOffset_ = 0;
      endSeen_ = false;
      endBroken_ = false;
      endSilence_ = 0;
      outFrames_ = 0;
      segments_.clear();
    }
    while (filled < frames && !queue_.empty() && !endSeen_) {
      Block& block = queue_.front();
      if (block.serial != serial) {
        queue_.pop_front();
        pullOffset_ = 0;
        continue;
      }
      if (block.end) {
        endSeen_ = true;
        endBroken_ = block.broken;
        queue_.pop_front();
        break;
      }
      const std::int64_t blockFrames = static_cast<std::int64_t>(block.data.size()) / channels;
      if (pullOffset_ == 0 && (segments_.empty() || block.jump))
        segments_.push_back({outFrames_ + filled, block.start, block.speed, ++nextSegment_, block.jump});
      const std::int64_t take = std::min<std::int64_t>(frames - filled, blockFrames - pullOffset_);
      std::memcpy(out + static_cast<std::ptrdiff_t>(filled) * channels,
                  block.data.data() + pullOffset_ * channels, static_cast<std::size_t>(take * channels) * sizeof(float));
      filled += static_cast<int>(take);
      pullOffset_ += take;
      cursor_.store(block.start + static_cast<std::int64_t>(std::llround(static_cast<double>(pullOffset_) * block.speed)));
      if (pullOffset_ == blockFrames) {
        queue_.pop_front();
        pullOffset_ = 0;
      }
    }
    outFrames_ += filled;
    refill = queue_.size() < refillBelow();
    const std::int64_t waiting = output_->latencyFrames();
    if (endSeen_ && !ended_.load() && !failed_.load()) {
      // The end is heard once the output has played out what it still held.
      endSilence_ += frames - filled;
      if (endSilence_ >= waiting) {
        if (endBroken_) {
          onEnd = fail(cursor_.load());
        } else {
          ended_.store(true);
          clock_.hold(length_);
          onEnd = std::move(onEnd_);
          onEnd_ = nullptr;
        }
      }
    }
    if (!ended_.load() && !failed_.load()) reportHeard(waiting);
  }
  if (refill) wake_.notify_one();
  if (filled < frames)
    std::memset(out + static_cast<std::ptrdiff_t>(filled) * channels, 0,
                static_cast<std::size_t>((frames - filled) * channels) * sizeof(float));
  if (onEnd) onEnd();
}

}  // namespace mci

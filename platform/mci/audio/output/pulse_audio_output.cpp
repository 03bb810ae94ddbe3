// Output to a PulseAudio server, or PipeWire's, through libpulse's threaded
// main loop (pulse_connection.h), one stream per open (pulse_stream.h).
//
// A closed stream plays out what it holds, parked for a few seconds: the
// reopen of the same file that follows a close (the "play only music"
// switch) takes it back and goes on without a gap or a repeat. A pause that
// drops (a pause, a stop or a seek heard at once) flushes the stream first
// and parks it only for a seek's play to take back: the flush sets off the
// library's timing queries, which would wake a paused player for seconds.
#include "audio/output/pulse_audio_output.h"

#include <pulse/pulseaudio.h>

#include <atomic>

#include "audio/output/pulse_connection.h"
#include "audio/output/pulse_stream.h"

namespace mci {
namespace {

class PulseAudioOutput : public AudioOutput {
 public:
  ~PulseAudioOutput() override { close(); }

  ErrorCode open(const AudioFormat& format, Pull pull) override {
    close();
    if (!PulseConnection::instance().loop()) return MCIERR_NO_AUDIO_OUTPUT;
    LoopLock lock(PulseConnection::instance().loop());
    format_ = format;
    if (!acquire()) return MCIERR_NO_AUDIO_OUTPUT;
    pull_ = std::move(pull);
    return MCIERR_NONE;
  }

  // A stream paused without dropping (the switch's hand-over) is parked like
  // a closed one: what it holds plays out. Holding the loop's lock, no write
  // callback, and so no pull, runs once this returns.
  void setPaused(bool paused) override {
    if (!pull_) return;  // closed
    LoopLock lock(PulseConnection::instance().loop());
    if (paused) {
      release(kHandOverKeep);
      return;
    }
    if (!stream_ && !acquire()) {
      lost_.store(true);
      return;
    }
    stream_->pull = pull_;
    stream_->startWriting();
  }

  bool pauseDropping() override {
    if (!pull_) return false;
    LoopLock lock(PulseConnection::instance().loop());
    const bool flushed = stream_ && stream_->usable() && stream_->flush();
    release(flushed ? kPausedKeep : kHandOverKeep);
    return flushed;
  }

  std::int64_t latencyFrames() const override { return stream_ ? stream_->latencyFrames() : 0; }

  std::int64_t handedOverFrames() const override {
    if (!pull_) return 0;
    LoopLock lock(PulseConnection::instance().loop());
    return stream_ && !stream_->writing ? stream_->stillHeld() : 0;
  }

  bool lost() const override { return lost_.load(); }

  void setVolume(double level) override {
    level_.store(level);
    if (!pull_) return;  // the stream that open() takes gets it
    LoopLock lock(PulseConnection::instance().loop());
    if (stream_) stream_->setVolume(PulseConnection::instance().context(), level);
  }

  void close() override {
    if (!pull_) return;
    {
      LoopLock lock(PulseConnection::instance().loop());
      release(kHandOverKeep);
    }
    pull_ = nullptr;
  }

 private:
  // stream_, not writing: a parked one of the format, or a new one. Under the lock.
  bool acquire() {
    PulseConnection& connection = PulseConnection::instance();
    if (!connection.ready()) return false;
    stream_ = connection.take(format_);
    if (!stream_) {
      stream_ = std::make_unique<PulseStream>();
      if (!stream_->connect(connection.context(), connection.loop(), format_, connection.s16())) {
        stream_.reset();
        return false;
      }
    }
    lost_.store(false);
    stream_->lost = &lost_;
    stream_->volumeHeard = [this](double level) { volumeHeard(level); };
    stream_->setVolume(connection.context(), level_.load());
    return true;
  }

  void release(std::chrono::milliseconds keep) {
    if (!stream_) return;
    stream_->letGoOf(false);  // a flush let go of it already
    stream_->pull = nullptr;
    stream_->lost = nullptr;
    stream_->volumeHeard = nullptr;
    if (stream_->usable())
      PulseConnection::instance().park(std::move(stream_), keep);
    else
      stream_.reset();
  }

  // Caller's thread; the stream's inside is under the loop's lock.
  AudioFormat format_;
  Pull pull_;  // set from open() to close()
  std::unique_ptr<PulseStream> stream_;  // null while paused and parked
  // Set on the loop's thread by the stream's state callback, read by any thread without the lock,
  // which the engine's decoding thread must not take (the loop's thread takes the engine's lock to pull).
  std::atomic<bool> lost_{false};
};

}  // namespace

bool pulseServerAnswers() {
  PulseConnection& connection = PulseConnection::instance();
  if (!connection.loop()) return false;
  LoopLock lock(connection.loop());
  return connection.ready();
}

bool pulseTakes(const AudioFormat& format) {
  return format.rate > 0 && static_cast<unsigned>(format.rate) <= PA_RATE_MAX && format.channels > 0 &&
         static_cast<unsigned>(format.channels) <= PA_CHANNELS_MAX;
}

std::unique_ptr<AudioOutput> makePulseAudioOutput() { return std::make_unique<PulseAudioOutput>(); }

}  // namespace mci

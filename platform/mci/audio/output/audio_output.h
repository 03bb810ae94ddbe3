// Where a device's sound goes: a PulseAudio server (PipeWire's too), any
// other sound system through SDL2, or the null output, which keeps the same
// real-time pacing and makes no sound. The table in audio_outputs.cpp
// chooses; MMPLAY_AUDIO=null|pulse|sdl names one.
//
// Threads: open/setPaused/close on the caller's thread; the pull function runs
// on the output's own thread and must fill every frame it is asked for.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "mci.h"

namespace mci {

// Interleaved 32-bit float samples.
struct AudioFormat {
  int rate = 44100;
  int channels = 2;
  bool operator==(const AudioFormat&) const = default;
};

class AudioOutput {
 public:
  using Pull = std::function<void(float* out, int frames)>;
  virtual ~AudioOutput() = default;
  // Opens paused; the format asked for is the format that pull delivers.
  virtual ErrorCode open(const AudioFormat& format, Pull pull) = 0;
  virtual void setPaused(bool paused) = 0;
  // Pauses at once where the output can: what it holds unheard is dropped,
  // never to be heard, and it returns true. Else it pauses as setPaused(true)
  // does, plays that out, and returns false.
  virtual bool pauseDropping() {
    setPaused(true);
    return false;
  }
  // Called by pull on the output's thread: the frames from the end of what
  // is being pulled back to the one being heard now, those being pulled
  // included. A paused or closed output plays out what it was handed,
  // unless pauseDropping() dropped it.
  virtual std::int64_t latencyFrames() const = 0;
  // Caller's thread, before a play: the frames still to be heard of a stream
  // that open() took over from a closed output (the switch's reopen), which
  // play out ahead of the first frame pulled; 0 for a stream of its own.
  virtual std::int64_t handedOverFrames() const { return 0; }
  virtual void close() = 0;  // pauses first; pull is never called afterwards
  // True once the output can no longer be heard, as when the sound server
  // went away (pull may still be called, into nothing). Any thread.
  virtual bool lost() const { return false; }
  // The stream's volume, 0..1 on the sound server's own scale (a mixer's per
  // cent). An output whose server keeps a volume per stream sets that one and
  // reports changes made in the mixer; the others scale their samples by
  // gain(), the same cubic curve the server applies. Any thread.
  virtual void setVolume(double level) { level_.store(level); }
  virtual double volume() const { return level_.load(); }
  // Called on the output's thread when the server says the stream's volume
  // is other than it was (a mixer set it). Set before open(), never after.
  void onVolumeChange(std::function<void()> changed) { volumeChanged_ = std::move(changed); }

 protected:
  float gain() const {
    const double level = level_.load();
    return static_cast<float>(level * level * level);
  }
  // The output's thread: the server holds `level` for the stream now.
  void volumeHeard(double level) {
    if (level_.exchange(level) != level && volumeChanged_) volumeChanged_();
  }
  std::atomic<double> level_{1.0};

 private:
  std::function<void()> volumeChanged_;
};

// The output that MMPLAY_AUDIO names, else the first that answers and takes
// sound of `format`.
std::unique_ptr<AudioOutput> makeAudioOutput(const AudioFormat& format);
std::unique_ptr<AudioOutput> makeNullAudioOutput();
// Stands in for an output that could not be opened: lost from the start.
std::unique_ptr<AudioOutput> makeAbsentAudioOutput();

// Tests read what the null output was given through this tap, called on the
// output's thread for every period it pulls. Empty function to remove.
using NullAudioTap = std::function<void(const float* samples, int frames, const AudioFormat& format)>;
void setNullAudioTap(NullAudioTap tap);

}  // namespace mci

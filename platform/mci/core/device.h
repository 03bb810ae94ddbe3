// The interface behind which every device of the layer stands. One device
// object plays one opened file.
//
// Threads: every method is called on the user-interface thread; a device keeps
// its decoding and output on threads of its own and never makes the caller
// wait on decoding. Reads of position, length and mode return at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "mci.h"
#include "core/media_file.h"

namespace mci {

struct DeviceCaps {
  bool canPlay = true;
  bool canRecord = false;
  bool canEject = false;
  bool canStep = false;
  bool hasVideo = false;
};

class Device {
 public:
  virtual ~Device() = default;  // stops playback, silences output, joins threads

  // Reads the file's header and prepares playback at the start; plays nothing.
  virtual ErrorCode open(MediaFile file) = 0;
  virtual DeviceCaps caps() const = 0;

  // Plays from the current position and returns at once. onEnd is called, from
  // any thread, once the natural end has been heard or the sound output
  // failed (failed() then says which); never after stop(),
  // pause(), seek(), step(), a new play() or the destructor.
  virtual ErrorCode play(std::function<void()> onEnd) = 0;
  // True when the last play's onEnd came because the sound output failed.
  virtual bool failed() const { return false; }
  virtual ErrorCode pause() = 0;  // keeps the position; play() goes on from it
  virtual ErrorCode stop() = 0;   // same as pause, reported as stopped
  // Moves to `to` (clamped to 0..length) and leaves the device stopped there.
  virtual ErrorCode seek(std::int64_t to) = 0;
  // Moves by whole frames and shows the frame; stopped afterwards.
  virtual ErrorCode step(std::int64_t frames) { (void)frames; return MCIERR_CANNOT_STEP; }
  virtual ErrorCode record() { return MCIERR_CANNOT_RECORD; }
  virtual ErrorCode door(bool open) { (void)open; return MCIERR_CANNOT_EJECT; }
  // nullptr: the device's own window. A target that cannot take the picture
  // gives MCIERR_TARGET_REFUSED and leaves the previous target in place.
  virtual ErrorCode setWindow(QWidget* target) { (void)target; return MCIERR_NONE; }

  // The point being heard or shown now, in the device's time format.
  virtual std::int64_t position() const = 0;
  // For a close: stops the sound and gives where it stopped, in the sound's
  // own sample frames, finer than the time format; -1 for a device that has
  // none. The output has stopped pulling by then, so nothing it was handed
  // lies past that point.
  virtual std::int64_t stopExact() { return -1; }
  // As seek(to), with the sound at sample frame `exact` when that lies within
  // unit `to` or the one after it: the sound can run a unit ahead of what the
  // time format last reported, a picture a frame behind its sound.
  virtual ErrorCode seekExact(std::int64_t to, std::int64_t exact) {
    (void)exact;
    return seek(to);
  }
  virtual std::int64_t length() const = 0;
  virtual Mode mode() const = 0;
  // Thousandths, 0..1000 (MCI_SETAUDIO, StatusItem::Volume).
  virtual ErrorCode setVolume(std::int64_t thousandths) {
    (void)thousandths;
    return MCIERR_UNSUPPORTED_FUNCTION;
  }
  virtual std::int64_t volume() const { return 1000; }
  // A film's subtitle or sound track chosen anew (MCI_TRACK); a device with
  // no tracks to choose among has nothing to do it with.
  virtual ErrorCode chooseTrack(TrackStep step) {
    (void)step;
    return MCIERR_UNSUPPORTED_FUNCTION;
  }
  // Frames per thousand seconds where the time format is frames, else 0.
  virtual std::int64_t frameRate() const { return 0; }
  // A line over the picture for a while (MCI_MESSAGE).
  virtual ErrorCode showMessage(const std::string& text, std::chrono::milliseconds duration) {
    (void)text;
    (void)duration;
    return MCIERR_NO_WINDOW;
  }
};

}  // namespace mci

// The interface behind which every device of the layer stands. One device
// object plays one opened file.
//
// Threads: every method is called on the user-interface thread; a device keeps
// its decoding and output on threads of its own and never makes the caller
// wait on decoding. Reads of position, length and mode return at once. A
// change is raised (changed()) on whichever thread learns of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <utility>

#include "mci.h"
#include "core/media_file.h"

namespace mci {

// What a viewer sets for the file open (MCI_SET), within the ranges mci.h gives.
struct Viewing {
  std::int64_t speed = 1000;        // thousandths
  std::int64_t audioDelay = 0;      // ms the sound is behind the picture
  std::int64_t subtitleDelay = 0;   // ms the subtitles are behind it
  std::int64_t loopFrom = 0;        // in the time format
  std::int64_t loopTo = -1;         // at or before loopFrom: no loop
  bool looping() const { return loopTo > loopFrom; }
  bool loopDiffers(const Viewing& other) const {
    return looping() != other.looping() || (looping() && (loopFrom != other.loopFrom || loopTo != other.loopTo));
  }
  bool operator==(const Viewing&) const = default;
};

// A chapter of the file's own list: where it starts, in the time format, and its title.
struct Chapter {
  std::int64_t start = 0;
  std::string title;
};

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
  // The frame on the screen at the film's own size (MCI_CAPTURE).
  virtual ErrorCode capture(bool subtitles, QImage& out) {
    (void)subtitles;
    (void)out;
    return MCIERR_UNSUPPORTED_FUNCTION;
  }
  virtual ErrorCode chooseTrack(TrackStep step) {
    (void)step;
    return MCIERR_UNSUPPORTED_FUNCTION;
  }
  // Whether the picture's frames marked interlaced are woven whole from now
  // on (MCI_DEINTERLACE); a device without a picture has none to weave.
  virtual ErrorCode setDeinterlacing(bool on) {
    (void)on;
    return MCIERR_UNSUPPORTED_FUNCTION;
  }
  // Frames per thousand seconds where the time format is frames, else 0.
  virtual std::int64_t frameRate() const { return 0; }
  // The viewer's settings (MCI_SET); a device that has no use for one keeps it all the same.
  virtual ErrorCode setViewing(const Viewing& viewing) {
    (void)viewing;
    return MCIERR_UNSUPPORTED_FUNCTION;
  }
  virtual Viewing viewing() const { return {}; }
  // The file's chapters in order of their start.
  virtual std::vector<Chapter> chapters() const { return {}; }
  // A line over the picture for a while (MCI_MESSAGE).
  virtual ErrorCode showMessage(const std::string& text, std::chrono::milliseconds duration) {
    (void)text;
    (void)duration;
    return MCIERR_NO_WINDOW;
  }

  // Where changed() goes: set by the layer before open(), handed on by a
  // device that plays through another. It is called on any thread, so it
  // posts; it is never set again, so the device's threads read it freely.
  void onChange(ChangeFn sink) { changeSink_ = std::move(sink); }

 protected:
  // Raised where the change happens, from open() until the destructor has
  // joined the thread raising it: Volume by the output's thread when the
  // sound server says a mixer set the stream's volume, Length where a length
  // measured after the open is taken, Tracks where a film's choice of tracks
  // changes, Chapter where play crosses into another chapter.
  void changed(Change change) const {
    if (changeSink_) changeSink_(change);
  }
  const ChangeFn& changeSink() const { return changeSink_; }

 private:
  ChangeFn changeSink_;
};

}  // namespace mci

// The multimedia command layer: one entry point that opens a device for a file
// and drives it by command. Every command returns an error code, 0 on success.
//
// Threads: every command is sent from the user-interface thread, and completion
// notices and change notices are delivered there. Devices decode and output on
// their own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QImage;
class QWidget;

namespace mci {

using DeviceId = std::uint32_t;
using ErrorCode = std::uint32_t;

enum class Command {
  MCI_OPEN,
  MCI_CLOSE,
  MCI_PLAY,
  MCI_PAUSE,
  MCI_STOP,
  MCI_SEEK,
  MCI_STEP,
  MCI_STATUS,
  MCI_GETDEVCAPS,
  MCI_WINDOW,
  MCI_RECORD,
  MCI_SET_DOOR,
  MCI_SETAUDIO,
  MCI_TRACK,
  MCI_DEINTERLACE,
  MCI_MESSAGE,
  MCI_CAPTURE,
  MCI_SET,
};

// Volume: in thousandths, 0 (silent) to 1000 (as the file is), as the sound
// server holds it now (a mixer may have changed it). FrameRate: frames per
// thousand seconds for a device whose time format is frames, else 0.
// Speed: in thousandths. AudioDelay, SubtitleDelay: ms. LoopFrom, LoopTo: the
// A-B loop in the time format, LoopTo -1 for none (MCI_SET). Chapters: how
// many the file lists; ChapterStart: where chapter Params::index starts, in
// the time format, its title in Params::text (MCIERR_OUTOFRANGE past the last).
enum class StatusItem {
  Position, Length, Mode, Volume, FrameRate,
  Speed, AudioDelay, SubtitleDelay, LoopFrom, LoopTo, Chapters, ChapterStart
};
// What MCI_SET sets for the file open, until it closes; nothing of it moves
// the position (the switch's reopen may set it before its seek back).
// Speed: Params::value thousandths, 250 (0.25x) to 4000, the pitch kept.
// AudioDelay: the sound Params::value ms behind the picture (negative: ahead),
// within 10 s either way; SubtitleDelay: the subtitles so. Loop: from
// Params::from to Params::value in the time format, played over and over;
// a value at or before from clears it.
enum class SetItem { Speed, AudioDelay, SubtitleDelay, Loop };
enum class Mode : std::int64_t { NotReady, Stopped, Playing, Paused, Seeking };
enum class Capability { CanPlay, CanRecord, CanEject, CanStep, HasVideo };
enum class SeekTo { Position, Start, End };
// A step through a film's tracks, as a person takes it while the film plays.
enum class TrackStep { ToggleSubtitles, NextSubtitles, NextSound };

// How a play that asked for a notice ended.
enum class Notice { Successful, Superseded, Aborted, Failure };
using NotifyFn = std::function<void(Notice)>;

// What changed at an open device beyond what its commands answer: its volume
// at the sound server (a mixer set it), its length (measured after the open),
// the track it plays or shows (MCI_TRACK, whoever sent it), the chapter it
// plays (reached). Only the kind is told; MCI_STATUS reads what it is now.
enum class Change { Volume, Length, Tracks, Chapter };
using ChangeFn = std::function<void(Change)>;

// One parameter block for every command; each command reads and writes only
// the fields that its comment names.
struct Params {
  std::string element;                   // MCI_OPEN: path of the file to open
  DeviceId device = 0;                   // MCI_OPEN: the opened device (out)
  std::string deviceType;                // MCI_OPEN: name of the chosen device (out)
  SeekTo seekTo = SeekTo::Position;      // MCI_SEEK
  std::int64_t to = 0;                   // MCI_SEEK: target, in the device's time format
  std::int64_t frames = 1;               // MCI_STEP: frames to move, negative for back
  StatusItem item = StatusItem::Mode;    // MCI_STATUS
  Capability capability = Capability::CanPlay;  // MCI_GETDEVCAPS
  std::int64_t result = 0;               // MCI_STATUS, MCI_GETDEVCAPS: the answer (out)
  QWidget* window = nullptr;             // MCI_WINDOW: display target, nullptr for none
  bool doorOpen = true;                  // MCI_SET_DOOR
  NotifyFn notify;                       // MCI_PLAY: completion notice, empty for none
  ChangeFn changed;                      // MCI_OPEN: the device's change notices, until its close
  std::int64_t volume = 1000;            // MCI_SETAUDIO: thousandths, clamped to 0..1000
  TrackStep track = TrackStep::NextSubtitles;  // MCI_TRACK
  bool deinterlace = true;  // MCI_DEINTERLACE: frames marked interlaced are woven whole (on when opened)
  // MCI_MESSAGE: a line (UTF-8) shown over the picture in the device's own
  // window, full screen too, for `duration` ms, in place of any shown before;
  // never in a display target too small to be seen. Empty: the line goes.
  // MCIERR_NO_WINDOW for a device with no picture.
  std::string text;
  std::int64_t duration = 1500;
  // MCI_CAPTURE: the frame on the screen at the film's own size, with the
  // subtitles over it or without; MCIERR_NO_WINDOW for a device with no picture.
  QImage* picture = nullptr;  // (out)
  bool subtitles = true;
  SetItem setItem = SetItem::Speed;      // MCI_SET
  std::int64_t value = 0;                // MCI_SET
  std::int64_t from = 0;                 // MCI_SET of Loop
  std::int64_t index = 0;                // MCI_STATUS of ChapterStart
  // A reopen that carries the sound over (the "Play only music" switch closes,
  // reopens the same file and seeks back): it resumes at the very sample where
  // the close stopped the sound, finer than the time format (a frame of
  // picture is 40 ms of sound), so nothing is heard twice or skipped.
  bool keepStop = false;  // MCI_CLOSE: note where the sound stops, for the next MCI_OPEN
  bool resume = false;    // MCI_OPEN: take that note if it is of this same file;
                          // MCI_SEEK, first after that open: to the noted sample
                          // when `to` is the position the close read (or one before)
};

ErrorCode sendCommand(DeviceId device, Command command, Params& params);

// The layer's devices, one for each line of device_registry.def.
enum class DeviceType {
#define MMPLAY_DEVICE(type, name, factory, format, ...) type,
#include "device_registry.def"
#undef MMPLAY_DEVICE
};
// The name MCI_OPEN gives in Params::deviceType for a device of `type`.
std::string_view deviceName(DeviceType type);

// The unit of a device's positions and lengths.
enum class TimeFormat { Milliseconds, Frames };
// The time format of the device of that name; nothing for an unknown name.
std::optional<TimeFormat> timeFormat(std::string_view deviceName);

// The device's own picture window carries this property set to true, so that
// the controls can tell its keys, clicks and drops from the main window's.
inline constexpr const char* kPictureWindowProperty = "mmplayPictureWindow";

// Starts loading the devices on a thread of its own and returns at once, so
// that the first open need not wait for them; later calls do nothing.
void preloadDevices();

// Our own one-sentence text for an error code, or nothing for an unknown code.
std::optional<std::string> errorText(ErrorCode code);

// Error codes. Texts live beside errorText().
enum : ErrorCode {
  MCIERR_NONE = 0,
  MCIERR_INVALID_DEVICE_ID = 257,
  MCIERR_UNRECOGNIZED_COMMAND,
  MCIERR_UNSUPPORTED_FUNCTION,
  MCIERR_NO_ELEMENT,
  MCIERR_FILE_NOT_FOUND,
  MCIERR_FILE_NOT_READABLE,
  MCIERR_NOT_A_FILE,
  MCIERR_EMPTY_FILE,
  MCIERR_INVALID_FILE,
  MCIERR_NO_DEVICE_FOR_TYPE,
  MCIERR_UNSUPPORTED_FORMAT,
  MCIERR_NO_SOUNDFONT,
  MCIERR_SYNTH_FAILED,
  MCIERR_NO_AUDIO_OUTPUT,
  MCIERR_OUT_OF_MEMORY,
  MCIERR_OUTOFRANGE,
  MCIERR_CANNOT_STEP,
  MCIERR_CANNOT_RECORD,
  MCIERR_CANNOT_EJECT,
  MCIERR_NO_WINDOW,
  MCIERR_TARGET_REFUSED,
  MCIERR_DEVICE_FAILED,
  MCIERR_TOO_LARGE,
  MCIERR_DEVICES_MISSING,
  MCIERR_NAME_TOO_LONG,
  MCIERR_AUDIO_GONE,
};

}  // namespace mci

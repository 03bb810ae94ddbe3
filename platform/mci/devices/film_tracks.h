// The tracks of a film a person chooses among while it plays: its sound
// tracks, and its subtitles, from files beside it and from its own
// subtitle streams (text, or pictures where FFmpeg decodes them). The first choice is what the user chose for the file before in
// this run, else the track flagged as the default, else the first. The
// subtitles are drawn over the picture at the time of the frame shown, so
// they follow pauses, seeks and steps; a sound track is switched in step,
// without a gap. Subtitles that cannot be read are passed over, said only
// under --verbose; they never keep the film from playing.
//
// Threads: the user-interface thread makes it (in the device's open(), before
// the video thread takes the probed input), owns every field and handles the
// track steps; the embedded subtitles fill their tracks from a loader of their own,
// and the sound takes a new track on the engine's decoding thread.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "core/media_file.h"
#include "devices/track_memory.h"
#include "input/ffmpeg_input.h"

namespace mci {

class BitmapSubtitles;
struct FontHold;
class EmbeddedSubtitles;
class PcmSource;
class SubtitleTrack;
class SwitchableSource;
class VideoOutput;

class FilmTracks {
 public:
  // `input` is the film as probed; the tracks get handles of their own on its file.
  explicit FilmTracks(const FfmpegInput& input);
  ~FilmTracks();
  FilmTracks(const FilmTracks&) = delete;
  FilmTracks& operator=(const FilmTracks&) = delete;

  // The stream the sound opens with; -1 when the film has none.
  int soundStream() const;
  // Where the picture's frame 0 lies and its rate, for the subtitles' times
  // and to put a new sound track on the picture's time line.
  void setPicture(std::int64_t startPts, AVRational timeBase, AVRational frameRate);
  // The sound as it opened, made able to take another track.
  std::unique_ptr<PcmSource> switchable(std::unique_ptr<PcmSource> sound);
  // Draws over `output`'s picture.
  void attachOutput(VideoOutput& output);
  // Called on the user-interface thread whenever the choice of tracks changes,
  // whoever changed it.
  void onChoice(std::function<void()> chosen) { onChoice_ = std::move(chosen); }

  void choose(TrackStep step);
  // The subtitles shown `ms` later than the film says (earlier when negative).
  void setSubtitleDelay(std::int64_t ms);

  // What a test looks at.
  int subtitleTracks() const { return static_cast<int>(subtitles_.size()); }
  const std::string& chosenSubtitles() const;
  bool subtitlesShown() const { return choice_.subtitlesShown; }
  // The subtitles due at `ms` of the film, drawn at `size`.
  QImage subtitlesAt(std::int64_t ms, QSize size) const;
  // Those over frame `index` of the picture, drawn at `size`, placed by their offset.
  QImage subtitlesFor(std::int64_t index, QSize size) const { return overlay(index, size); }

 private:
  struct Subtitles {
    std::string key;  // the file's path, or "stream N"
    std::shared_ptr<SubtitleTrack> track;      // text, drawn by libass
    std::shared_ptr<BitmapSubtitles> pictures;  // or pictures
    int stream = -1;  // the film's stream; -1 for a file beside it, timed from the film's start
    std::string label;  // what the viewer is told: its title or language, or the file's name
  };

  void findSubtitles(const FfmpegInput& input);
  void chooseSubtitles(const FfmpegInput& input);
  void chooseSound(const FfmpegInput& input);
  void toggleSubtitles();
  void nextSubtitles();
  void nextSound();
  void changed();
  // The line shown over the picture after `step`: the track now chosen and its number.
  std::string said(TrackStep step) const;
  QImage overlay(std::int64_t index, QSize size) const;

  MediaFile spare_;  // a handle of its own on the film
  FfmpegInput::Kind kind_;
  TrackChoice choice_;
  std::vector<Subtitles> subtitles_;
  int chosen_ = -1;  // into subtitles_
  std::vector<int> sounds_;  // stream indexes
  std::vector<std::string> soundLabels_;  // beside them
  // Lives on the user-interface thread: the loader posts to it when cues came
  // in. Made before the loader starts and destroyed after it has stopped.
  std::unique_ptr<QObject> uiThread_ = std::make_unique<QObject>();
  std::unique_ptr<EmbeddedSubtitles> embedded_;
  std::unique_ptr<FontHold> fonts_;  // the film's own, given to the renderer
  std::int64_t startPts_ = 0;
  AVRational timeBase_{1, 1000};
  AVRational frameRate_{25, 1};
  SwitchableSource* sound_ = nullptr;  // inside the engine; handed new tracks only
  VideoOutput* output_ = nullptr;
  std::int64_t subtitleDelayMs_ = 0;
  std::function<void()> onChoice_;
};

}  // namespace mci

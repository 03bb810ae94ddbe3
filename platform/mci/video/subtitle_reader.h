// Subtitles decoded by FFmpeg: a text file beside a film (in whatever
// character set it was saved in) into ASS events for a SubtitleTrack, or the
// subtitle streams inside the film itself (text ones the same way, pictures
// into BitmapSubtitles), read on a thread of their own so that a long film
// opens at once.
//
// Threads: readSubtitleFile on the caller's. EmbeddedSubtitles is made and
// destroyed on the user-interface thread; its loader thread owns the input
// and adds to the tracks, which lock themselves.
#pragma once

#include <QSize>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "core/media_file.h"
#include "input/ffmpeg_input.h"
#include "mci.h"
#include "video/bitmap_subtitles.h"
#include "video/subtitle_track.h"

struct AVFormatContext;

namespace mci {

// MCIERR_INVALID_FILE when the file holds no subtitles that decode,
// MCIERR_TOO_LARGE (unread) when it is larger than any subtitle file.
ErrorCode readSubtitleFile(MediaFile file, SubtitleTrack& track);

// The streams of a probed file that decode to subtitles, text or pictures, in file order.
std::vector<int> subtitleStreams(const AVFormatContext* format);

class EmbeddedSubtitles {
 public:
  // One of the two, as the stream holds text or pictures.
  struct Track {
    std::shared_ptr<SubtitleTrack> text;
    std::shared_ptr<BitmapSubtitles> pictures;
  };

  // Reads `streams` of `input` into tracks(), one for each stream (pictures
  // that give no frame of their own are placed on `picture`); `added` runs on
  // the loader thread now and then as cues come in, and at the end.
  EmbeddedSubtitles(std::unique_ptr<FfmpegInput> input, const std::vector<int>& streams, QSize picture,
                    std::function<void()> added);
  ~EmbeddedSubtitles();
  EmbeddedSubtitles(const EmbeddedSubtitles&) = delete;
  EmbeddedSubtitles& operator=(const EmbeddedSubtitles&) = delete;

  // By stream index; fixed by the constructor.
  const std::map<int, Track>& tracks() const { return tracks_; }

 private:
  std::unique_ptr<FfmpegInput> input_;  // loader thread
  std::map<int, Track> tracks_;
  std::thread loader_;
};

}  // namespace mci

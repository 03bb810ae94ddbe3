// Subtitles decoded by FFmpeg into ASS events for a SubtitleTrack: a text
// file beside a film (in whatever character set it was saved in), or the text
// subtitle streams inside the film itself, read on a thread of their own so
// that a long film opens at once.
//
// Threads: readSubtitleFile on the caller's. EmbeddedSubtitles is made and
// destroyed on the user-interface thread; its loader thread owns the input
// and adds to the tracks, which lock themselves.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "core/media_file.h"
#include "input/ffmpeg_input.h"
#include "mci.h"
#include "video/subtitle_track.h"

struct AVFormatContext;

namespace mci {

// MCIERR_INVALID_FILE when the file holds no subtitles that decode.
ErrorCode readSubtitleFile(MediaFile file, SubtitleTrack& track);

// The streams of a probed file that decode to text subtitles, in file order.
std::vector<int> textSubtitleStreams(const AVFormatContext* format);

class EmbeddedSubtitles {
 public:
  // Reads `streams` of `input` into tracks(), one for each stream; `added`
  // runs on the loader thread now and then as cues come in, and at the end.
  EmbeddedSubtitles(std::unique_ptr<FfmpegInput> input, const std::vector<int>& streams,
                    std::function<void()> added);
  ~EmbeddedSubtitles();
  EmbeddedSubtitles(const EmbeddedSubtitles&) = delete;
  EmbeddedSubtitles& operator=(const EmbeddedSubtitles&) = delete;

  // By stream index; fixed by the constructor.
  const std::map<int, std::shared_ptr<SubtitleTrack>>& tracks() const { return tracks_; }

 private:
  std::unique_ptr<FfmpegInput> input_;  // loader thread
  std::map<int, std::shared_ptr<SubtitleTrack>> tracks_;
  std::thread loader_;
};

}  // namespace mci

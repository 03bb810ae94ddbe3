// Which tracks the user chose for a file, kept while the process runs, so
// that the choice holds when the same file is opened again ("Play only
// music" and back reopens it). A file changed since (another identity)
// starts afresh.
//
// Threads: the user-interface thread, which opens devices.
#pragma once

#include <optional>
#include <string>

#include "core/media_file.h"

namespace mci {

struct TrackChoice {
  int soundStream = -1;     // the stream index of the sound; -1: the file's default
  std::string subtitles;    // the key of the subtitle track; empty: the file's default
  bool subtitlesShown = true;
};

std::optional<TrackChoice> recallTracks(const MediaFile& file);
void rememberTracks(const MediaFile& file, const TrackChoice& choice);

}  // namespace mci

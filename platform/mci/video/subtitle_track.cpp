/*
 * Feeds a subtitle header and event lines into one libass track, bounding styles and override tags
 * on the way. Adding and counting take the lock that drawing takes, so neither meets a half-added
 * event.
 */
#include "video/subtitle_track.h"

#include <ass/ass.h>
#include <string>

#include "video/subtitle_limits.h"
#include "video/subtitle_renderer.h"

namespace mci {
namespace {

// libass's own messages repeat what the layer reports in its words.
void quiet(int, const char*, va_list, void*) {}

}  // namespace

ass_library* SubtitleTrack::library() {
  // Initialised once and never freed; a failed init stays null and is not retried.
  static ASS_Library* const lib = [] {
    ASS_Library* made = ass_library_init();
    if (made) ass_set_message_cb(made, &quiet, nullptr);
    return made;
  }();
  return lib;
}

SubtitleTrack::SubtitleTrack() : track_(ass_new_track(library())) {}

SubtitleTrack::~SubtitleTrack() {
  if (track_) ass_free_track(track_);
}

void SubtitleTrack::setHeader(std::string_view header, bool plain) {
  if (header.empty()) return;
  std::string copy(header);  // libass wants a writable buffer
  std::lock_guard lock(mutex_);
  ass_process_codec_private(track_, copy.data(), static_cast<int>(copy.size()));
  // Must follow the parse, which is what puts the header's styles in the track.
  boundStyles(*track_);
  if (plain) SubtitleRenderer::givePlainSize(*track_);
}

bool SubtitleTrack::addEvent(std::string_view line, std::int64_t startMs, std::int64_t durationMs) {
  std::lock_guard lock(mutex_);
  while (!showing_.empty() && showing_.top() <= startMs) showing_.pop();
  // Ends at or before the start are already popped: with 32 events ending at 5000, a start of 4999
  // is refused, 5000 taken.
  if (showing_.size() >= kMaxAtOnce) return false;
  showing_.push(startMs + durationMs);
  std::string copy = boundedOverrides(line, scriptHeight(*track_));
  ass_process_chunk(track_, copy.data(), static_cast<int>(copy.size()), startMs, durationMs);
  return true;
}

int SubtitleTrack::events() const {
  std::lock_guard lock(mutex_);
  return track_->n_events;
}

}  // namespace mci

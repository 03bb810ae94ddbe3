// One subtitle track as libass holds it: the styles of its header and its
// events, each at its start in milliseconds and for its duration. Events may
// arrive in any order and while the track is being drawn.
//
// Threads: a reader (the opening thread, or a loader of its own) adds the
// header and events, the user-interface thread draws; they meet at mutex_,
// which guards track_.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <string_view>
#include <vector>

struct ass_library;
struct ass_track;
struct ass_renderer;
struct ass_image;

namespace mci {

class SubtitleTrack {
 public:
  SubtitleTrack();
  ~SubtitleTrack();
  SubtitleTrack(const SubtitleTrack&) = delete;
  SubtitleTrack& operator=(const SubtitleTrack&) = delete;

  // The process's one libass library, made on first use.
  static ass_library* library();

  // An ASS header ([Script Info], [V4+ Styles]); given once, before the events.
  // `plain`: the decoder's default style for text that has none of its own.
  void setHeader(std::string_view header, bool plain);
  // One ASS event line as decoders give it (ReadOrder,Layer,Style,...,Text),
  // its override tags bounded (subtitle_limits.h). False, and passed over,
  // when kMaxAtOnce events given before it still show at its start: events
  // arrive in order of their starts, and what overlaps beyond that many
  // cannot be read on a screen, while libass would lay out every one each frame.
  bool addEvent(std::string_view line, std::int64_t startMs, std::int64_t durationMs);
  static constexpr std::size_t kMaxAtOnce = 32;
  int events() const;

  // Under the track's lock: `draw` gets the track to render (never null).
  template <typename Draw>
  auto withTrack(Draw&& draw) const {
    std::lock_guard lock(mutex_);
    return draw(track_);
  }

 private:
  mutable std::mutex mutex_;
  ass_track* track_ = nullptr;
  // The ends of the events given that still show at the last start given.
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> showing_;
};

}  // namespace mci

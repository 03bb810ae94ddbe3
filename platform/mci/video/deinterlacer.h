// Weaves the two fields of an interlaced picture into one whole frame, by
// libavfilter's bwdif (motion-adaptive: still parts keep both fields, moving
// parts are rebuilt from one), one frame out for each frame in, at its time.
// Only frames the decoder marks interlaced go through the filter; a
// progressive frame passes untouched, and while none is interlaced no filter
// exists. The filter looks a frame ahead, so a frame comes out once the next
// one went in, or at finish().
//
// Threads: the video thread owns it all (made with its decoder); the
// switch (setEnabled) may be thrown from any thread and is read at each frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <utility>

struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

namespace mci {

class Deinterlacer {
 public:
  Deinterlacer() = default;
  ~Deinterlacer();
  Deinterlacer(const Deinterlacer&) = delete;
  Deinterlacer& operator=(const Deinterlacer&) = delete;

  // On by default; off, interlaced frames pass as they are too.
  void setEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

  // Whether `frame` must go through put(): it is to be deinterlaced, or
  // frames before it still are inside. Otherwise it is the caller's, as it is.
  bool wants(const AVFrame& frame) const;
  // Frames are held or inside the filter.
  bool holds() const { return graph_ || !ready_.empty(); }
  // Takes `frame`'s references, as the frame at `index`.
  void put(AVFrame* frame, std::int64_t index);
  // The next frame out, in the order they went in; false while none is ready.
  bool take(AVFrame* out, std::int64_t& index);
  // No frame follows: what the filter holds comes out.
  void finish();
  // Drops all it holds (a seek, a new decoder).
  void reset();

 private:
  bool build(const AVFrame& like);
  void drain();
  void release();
  void queue(AVFrame* frame, std::int64_t index);

  std::atomic<bool> enabled_{true};
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int width_ = 0, height_ = 0, format_ = -1;  // of the frames the filter was built for
  std::deque<std::pair<AVFrame*, std::int64_t>> ready_;  // out, not yet taken; at most a few
};

}  // namespace mci

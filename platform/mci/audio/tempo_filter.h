// Plays sound faster or slower at the same pitch: FFmpeg's atempo filter on
// interleaved float frames. Chosen over rubberband by measurement: both hold
// the pitch, and atempo takes about a twelfth of the CPU (0.15 % of a core
// for stereo at 1.5x against 1.8 %), its WSOLA overlap leaving no phasing a
// listener notices on speech and music at the speeds offered (0.25x to 4x).
//
// Threads: the engine's decoding thread alone, which makes and feeds it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/output/audio_output.h"

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

namespace mci {

class TempoFilter {
 public:
  // Nothing when the graph cannot be made.
  static std::unique_ptr<TempoFilter> make(const AudioFormat& format, double speed);
  ~TempoFilter();
  TempoFilter(const TempoFilter&) = delete;
  TempoFilter& operator=(const TempoFilter&) = delete;

  // Takes `frames` frames; frames 0 ends the input, so what the filter holds comes out.
  bool push(const float* in, std::int64_t frames);
  // Appends the frames ready now to `out`.
  bool pull(std::vector<float>& out);

 private:
  TempoFilter() = default;

  AudioFormat format_;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::int64_t pts_ = 0;
};

}  // namespace mci

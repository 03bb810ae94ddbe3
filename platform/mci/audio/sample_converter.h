// A decoded frame's samples as interleaved float at the source's rate and
// channel count, whatever format, layout or rate the decoder gives them in
// (it may change them mid-stream): libswresample, set up again whenever the
// frame's shape changes.
//
// Threads: one at a time (the source's open, then its decoding thread).
#pragma once

#include <vector>

struct AVChannelLayout;
struct AVFrame;
struct SwrContext;

namespace mci {

class SampleConverter {
 public:
  // Every frame comes out at `rate` with `channels` channels.
  SampleConverter(int rate, int channels) : rate_(rate), channels_(channels) {}
  ~SampleConverter();
  SampleConverter(const SampleConverter&) = delete;
  SampleConverter& operator=(const SampleConverter&) = delete;

  // Set up for samples of that shape; false when they cannot be converted.
  bool configure(int sampleFormat, const AVChannelLayout& layout, int rate);
  // Converts `frame` (its layout `layout`, as the decoder may leave the
  // frame's unset) into `out`; the frames written, or 0.
  int convert(const AVFrame& frame, const AVChannelLayout& layout, std::vector<float>& out);
  // A resampler holds samples back: after a seek they belong to no frame.
  void forgetHeldBack();

 private:
  const int rate_;
  const int channels_;
  SwrContext* swr_ = nullptr;
  int format_ = -1;  // what swr_ was set up for
  int inChannels_ = 0;
  int inRate_ = 0;
};

}  // namespace mci

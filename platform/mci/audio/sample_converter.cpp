/*
 * Keeps one libswresample context and reuses it from frame to frame. convert() compares each frame
 * with the shape the context was built for and calls configure() when they differ. A null swr_
 * means that none is set up, so the next convert() builds one; a failed configure() and
 * forgetHeldBack() both leave it so.
 */
#include "audio/sample_converter.h"

#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace mci {

SampleConverter::~SampleConverter() { swr_free(&swr_); }

bool SampleConverter::configure(int sampleFormat, const AVChannelLayout& layout, int rate) {
  // Also nulls swr_, so that the call below allocates a new context instead of altering the old
  // one.
  swr_free(&swr_);
  format_ = -1;
  AVChannelLayout in{};
  AVChannelLayout outLayout{};
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&in, &layout) < 0)
    av_channel_layout_default(&in, layout.nb_channels);
  // Same layout on both sides: the samples are only converted and
  // interleaved, never mixed. A decoder that changes its channel count
  // mid-stream is mixed back to the count the stream opened with.
  if (in.nb_channels == channels_)
    av_channel_layout_copy(&outLayout, &in);
  else
    av_channel_layout_default(&outLayout, channels_);
  int ret = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_FLT, rate_, &in,
                                static_cast<AVSampleFormat>(sampleFormat), rate, 0, nullptr);
  if (ret >= 0) ret = swr_init(swr_);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&outLayout);
  if (ret < 0) {
    swr_free(&swr_);
    return false;
  }
  format_ = sampleFormat;
  inChannels_ = layout.nb_channels;
  inRate_ = rate;
  return true;
}

int SampleConverter::convert(const AVFrame& frame, const AVChannelLayout& layout, std::vector<float>& out) {
  const int inFrames = frame.nb_samples;
  if (inFrames <= 0) return 0;
  // A frame that states no rate is taken to be at the output rate.
  const int inRate = frame.sample_rate > 0 ? frame.sample_rate : rate_;
  if (!swr_ || frame.format != format_ || layout.nb_channels != inChannels_ || inRate != inRate_)
    if (!configure(frame.format, layout, inRate)) return 0;
  // An upper bound that counts samples held back from earlier calls. `out` keeps this size, so
  // only the returned number of frames in it is valid.
  const int capacity = swr_get_out_samples(swr_, inFrames);
  if (capacity <= 0) return 0;
  out.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(channels_));
  // Interleaved output needs a single plane, whatever the channel count.
  std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
  const int got = swr_convert(swr_, planes, capacity, const_cast<const std::uint8_t**>(frame.extended_data), inFrames);
  return got > 0 ? got : 0;
}

void SampleConverter::forgetHeldBack() {
  if (inRate_ == rate_) return;  // only a resampler holds samples back
  // Freeing the context discards its delayed samples.
  swr_free(&swr_);
  format_ = -1;
}

}  // namespace mci

/*
 * Changes the tempo of float samples by running them through a libavfilter graph: a buffer source,
 * one or more atempo filters and a buffer sink. make() builds and configures the graph, push()
 * copies samples into its source, and pull() drains its sink. Both share frame_ as their carrier,
 * so each clears it before use.
 */
#include "audio/tempo_filter.h"

#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace mci {
namespace {

// One atempo takes 0.5x to 100x; slower goes through two of them.
std::string tempoChain(double speed) {
  std::string chain;
  // Each pass moves a factor of 0.5 into the chain: 0.3 becomes "atempo=0.5,atempo=0.600000", and
  // 0.5 x 0.6 is 0.3 again.
  while (speed < 0.5) {
    chain += "atempo=0.5,";
    speed /= 0.5;
  }
  return chain + "atempo=" + std::to_string(speed);
}

}  // namespace

std::unique_ptr<TempoFilter> TempoFilter::make(const AudioFormat& format, double speed) {
  std::unique_ptr<TempoFilter> filter(new TempoFilter);
  filter->format_ = format;
  filter->graph_ = avfilter_graph_alloc();
  filter->frame_ = av_frame_alloc();
  // On this and later failures the destructor frees whatever was already allocated.
  if (!filter->graph_ || !filter->frame_) return nullptr;
  filter->graph_->nb_threads = 1;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, format.channels);
  char layoutName[64] = {};
  av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
  av_channel_layout_uninit(&layout);
  // A time base of one sample frame lets push() use its running frame count as the timestamp.
  const std::string args = "sample_rate=" + std::to_string(format.rate) + ":sample_fmt=flt:channel_layout=" +
                           layoutName + ":time_base=1/" + std::to_string(format.rate);
  if (avfilter_graph_create_filter(&filter->source_, avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr,
                                   filter->graph_) < 0 ||
      avfilter_graph_create_filter(&filter->sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                   filter->graph_) < 0)
    return nullptr;
  // Interleaved float at the sink is what lets pull() read data[0] as one packed array.
  const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE};
  if (av_opt_set_int_list(filter->sink_, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0)
    return nullptr;
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  bool made = outputs && inputs;
  if (made) {
    // The names are seen from the chain: its open input "in" is fed by the source's output, and
    // its open output "out" feeds the sink.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = filter->source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = filter->sink_;
    made = avfilter_graph_parse_ptr(filter->graph_, tempoChain(speed).c_str(), &inputs, &outputs, nullptr) >= 0 &&
           avfilter_graph_config(filter->graph_, nullptr) >= 0;
  }
  // Parsing updates both lists, so what remains is freed on success and failure alike; the filter
  // contexts belong to the graph.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (!made) return nullptr;
  return filter;
}

TempoFilter::~TempoFilter() {
  av_frame_free(&frame_);
  avfilter_graph_free(&graph_);
}

bool TempoFilter::push(const float* in, std::int64_t frames) {
  if (frames <= 0) return av_buffersrc_add_frame(source_, nullptr) >= 0;
  av_frame_unref(frame_);
  // Format, layout and sample count must be set before av_frame_get_buffer(), which sizes the
  // buffer from them.
  frame_->format = AV_SAMPLE_FMT_FLT;
  frame_->sample_rate = format_.rate;
  av_channel_layout_default(&frame_->ch_layout, format_.channels);
  frame_->nb_samples = static_cast<int>(frames);
  frame_->pts = pts_;
  pts_ += frames;
  if (av_frame_get_buffer(frame_, 0) < 0) return false;
  std::memcpy(frame_->data[0], in, static_cast<std::size_t>(frames * format_.channels) * sizeof(float));
  // The source takes over the frame's reference and leaves frame_ blank for the next call.
  return av_buffersrc_add_frame(source_, frame_) >= 0;
}

bool TempoFilter::pull(std::vector<float>& out) {
  for (;;) {
    av_frame_unref(frame_);
    const int got = av_buffersink_get_frame(sink_, frame_);
    // Needing more input and having reached the end both count as success, even when nothing was
    // appended.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return false;
    const auto* samples = reinterpret_cast<const float*>(frame_->data[0]);
    out.insert(out.end(), samples, samples + static_cast<std::ptrdiff_t>(frame_->nb_samples) * format_.channels);
  }
}

}  // namespace mci

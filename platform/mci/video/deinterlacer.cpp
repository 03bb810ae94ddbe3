#include "video/deinterlacer.h"

#include <algorithm>
#include <string>
#include <thread>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

namespace mci {
namespace {

// send_frame: one frame out for each in, so every frame keeps its time and
// index; parity from each frame's own flag; every frame given is deinterlaced
// (only interlaced ones are given).
constexpr const char* kFilterArgs = "mode=send_frame:parity=auto:deint=all";
// A standard-definition picture takes a few milliseconds on one thread;
// larger ones get slices of their own.
constexpr int kPixelsPerThread = 720 * 576;
constexpr int kMostThreads = 4;

}  // namespace

Deinterlacer::~Deinterlacer() { reset(); }

bool Deinterlacer::wants(const AVFrame& frame) const { return graph_ || (frame.interlaced_frame && enabled()); }

void Deinterlacer::put(AVFrame* frame, std::int64_t index) {
  const bool deinterlace = frame->interlaced_frame && enabled();
  if (graph_ && (!deinterlace || frame->width != width_ || frame->height != height_ || frame->format != format_))
    finish();
  if (!deinterlace || (!graph_ && !build(*frame))) {
    AVFrame* own = av_frame_alloc();
    if (!own) return;
    av_frame_move_ref(own, frame);
    queue(own, index);
    return;
  }
  // The index rides as the frame's time, which the filter hands on.
  frame->pts = index;
  if (av_buffersrc_add_frame(source_, frame) < 0) {
    av_frame_unref(frame);
    return;
  }
  drain();
}

bool Deinterlacer::take(AVFrame* out, std::int64_t& index) {
  if (ready_.empty()) return false;
  auto [frame, at] = ready_.front();
  ready_.pop_front();
  av_frame_unref(out);
  av_frame_move_ref(out, frame);
  av_frame_free(&frame);
  index = at;
  return true;
}

void Deinterlacer::finish() {
  if (!graph_) return;
  if (av_buffersrc_add_frame(source_, nullptr) >= 0) drain();
  release();
}

void Deinterlacer::reset() {
  release();
  for (auto& [frame, index] : ready_) av_frame_free(&frame);
  ready_.clear();
}

bool Deinterlacer::build(const AVFrame& like) {
  graph_ = avfilter_graph_alloc();
  if (!graph_) return false;
  const int pixels = like.width * like.height;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  graph_->nb_threads = std::clamp(pixels / kPixelsPerThread, 1, std::min(kMostThreads, cores));
  // A format the filter does not take passes untouched, never converted.
  avfilter_graph_set_auto_convert(graph_, AVFILTER_AUTO_CONVERT_NONE);
  const AVRational aspect = like.sample_aspect_ratio.num > 0 ? like.sample_aspect_ratio : AVRational{1, 1};
  const std::string source = "video_size=" + std::to_string(like.width) + "x" + std::to_string(like.height) +
                             ":pix_fmt=" + std::to_string(like.format) + ":time_base=1/1:pixel_aspect=" +
                             std::to_string(aspect.num) + "/" + std::to_string(aspect.den);
  AVFilterContext* filter = nullptr;
  const bool built =
      avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", source.c_str(), nullptr, graph_) >= 0 &&
      avfilter_graph_create_filter(&filter, avfilter_get_by_name("bwdif"), "bwdif", kFilterArgs, nullptr, graph_) >= 0 &&
      avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_) >= 0 &&
      avfilter_link(source_, 0, filter, 0) >= 0 && avfilter_link(filter, 0, sink_, 0) >= 0 &&
      avfilter_graph_config(graph_, nullptr) >= 0;
  if (!built) {
    release();
    return false;
  }
  width_ = like.width;
  height_ = like.height;
  format_ = like.format;
  return true;
}

void Deinterlacer::drain() {
  for (;;) {
    AVFrame* out = av_frame_alloc();
    if (!out || av_buffersink_get_frame(sink_, out) < 0) {
      av_frame_free(&out);
      return;
    }
    queue(out, out->pts);
  }
}

void Deinterlacer::release() {
  avfilter_graph_free(&graph_);
  source_ = sink_ = nullptr;
}

void Deinterlacer::queue(AVFrame* frame, std::int64_t index) { ready_.emplace_back(frame, index); }

}  // namespace mci

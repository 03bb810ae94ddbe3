// What drawing one decoded picture costs: at its own size (even and odd),
// into a window that fits a 1280x800 screen, one of odd width, and the strip.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/frame_scaler.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

void Render(benchmark::State& state) {
  const QSize picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const QSize to(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = picture.width();
  frame->height = picture.height();
  if (av_frame_get_buffer(frame, 0) < 0) {
    state.SkipWithError("no frame");
    return;
  }
  for (int plane = 0; plane < 3; ++plane)
    std::memset(frame->data[plane], plane ? 128 : 100, static_cast<std::size_t>(frame->linesize[plane]) *
                                                          (plane ? (picture.height() + 1) / 2 : picture.height()));
  mci::FrameScaler scaler;
  for (auto _ : state) {
    QImage image = scaler.render(*frame, to);
    benchmark::DoNotOptimize(image.constBits());
  }
  av_frame_free(&frame);
}
BENCHMARK(Render)
    ->Args({1920, 1080, 1920, 1080})
    ->Args({1920, 1080, 1278, 718})
    ->Args({1920, 1080, 1277, 719})
    ->Args({1920, 1080, 1, 1})
    ->Args({320, 240, 320, 240})
    ->Args({600, 450, 600, 450})
    ->Args({601, 451, 601, 451})
    ->Args({1919, 1079, 1919, 1079})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// 2160p of 10 bits into a window a little smaller than a 1080p screen (the
// even size the window draws at): plain
// (HEVC Main10, VP9 10-bit) and HDR10 (PQ on BT.2020, mapped to the screen).
void Render10(benchmark::State& state) {
  const bool hdr = state.range(0) != 0;
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P10LE;
  frame->width = 3840;
  frame->height = 2160;
  if (av_frame_get_buffer(frame, 0) < 0) {
    state.SkipWithError("no frame");
    return;
  }
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane ? 1080 : 2160, columns = plane ? 1920 : 3840;
    for (int y = 0; y < rows; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane]);
      for (int x = 0; x < columns; ++x) row[x] = static_cast<uint16_t>(plane ? 400 + (x + y) % 200 : 64 + (x * 7 + y) % 876);
    }
  }
  if (hdr) {
    frame->color_trc = AVCOL_TRC_SMPTE2084;
    frame->color_primaries = AVCOL_PRI_BT2020;
    frame->colorspace = AVCOL_SPC_BT2020_NCL;
  }
  mci::FrameScaler scaler;
  for (auto _ : state) {
    QImage image = scaler.render(*frame, QSize(1874, 1054));
    benchmark::DoNotOptimize(image.constBits());
  }
  av_frame_free(&frame);
}
BENCHMARK(Render10)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();

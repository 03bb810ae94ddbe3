// What drawing one decoded picture costs: at its own size (even and odd),
// into a window that fits a 1280x800 screen, one of odd width, and the strip.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QSize>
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

BENCHMARK_MAIN();

// What a 576i film costs on the video thread, decoded and drawn at its size,
// with its fields woven whole and without; and a progressive film beside it,
// which the deinterlacer must leave at its cost. CPU time of the process, so
// that the filter's own threads count too.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "core/media_file.h"
#include "input/ffmpeg_input.h"
#include "video/video_decoder.h"

namespace {

QTemporaryDir& films() {
  static QTemporaryDir dir;
  return dir;
}

// Ten seconds of a moving picture of fine detail at 50 pictures a second:
// woven two by two into interlaced MPEG-2, or taken one in two; in Matroska,
// whose length the decoder reads without the device's measuring.
bool makeFilms() {
  const QStringList moving{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=720x576:r=50:d=10"};
  const auto make = [](const QStringList& args) { return QProcess::execute(QStringLiteral("ffmpeg"), args) == 0; };
  return make(moving + QStringList{"-vf", "tinterlace=mode=interleave_top,setfield=tff", "-c:v", "mpeg2video",
                                   "-flags", "+ilme+ildct", "-top", "1", "-b:v", "8M",
                                   films().filePath(QStringLiteral("interlaced.mkv"))}) &&
         make(moving + QStringList{"-vf", "fps=25", "-c:v", "mpeg2video", "-b:v", "8M",
                                   films().filePath(QStringLiteral("progressive.mkv"))});
}

void Play(benchmark::State& state, const char* film, bool deinterlace) {
  static const bool made = makeFilms();
  if (!made) {
    state.SkipWithError("the ffmpeg command line did not make the films");
    return;
  }
  std::int64_t frames = 0;
  for (auto _ : state) {
    mci::MediaFile file;
    std::unique_ptr<mci::FfmpegInput> input;
    std::unique_ptr<mci::VideoDecoder> decoder;
    if (mci::MediaFile::open(films().filePath(QString::fromLatin1(film)).toStdString(), file) ||
        mci::FfmpegInput::open(std::move(file), mci::FfmpegInput::Kind::Media, input) ||
        mci::VideoDecoder::open(std::move(input), decoder)) {
      state.SkipWithError("the film does not open");
      return;
    }
    decoder->setDeinterlacing(deinterlace);
    const QSize size = decoder->naturalSize();
    decoder->setDrawSize(size);
    decoder->seek(0, [] { return true; });
    do {
      QImage shown = decoder->render(size);
      benchmark::DoNotOptimize(shown.constBits());
      ++frames;
    } while (decoder->decodeAhead() && (decoder->takeAhead(), true));
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(Play, interlaced_woven, "interlaced.mkv", true)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Play, interlaced_as_is, "interlaced.mkv", false)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Play, progressive, "progressive.mkv", true)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// How long the open command takes to answer files that once made it walk
// long, on the general device: a transport stream listing 8000 programs
// (1.5 MB), answered as damaged; and a program stream of 1.2 s of picture
// and sound followed by zeros to 20 GB (sparse), which opens and plays. The
// figure is the wall time of the open command until it returns (for the
// sparse file, with the close after it).
//
//   MMPLAY_AUDIO=null QT_QPA_PLATFORM=offscreen bench/open_answer_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

#include "layer_device.h"
#include "mci.h"
#include "mpeg_fixture.h"

namespace {

std::string programsFile;

void OpenManyPrograms(benchmark::State& state) {
  for (auto _ : state) {
    if (layer::openError(programsFile) == mci::MCIERR_NONE) {
      state.SkipWithError("the file opened");
      return;
    }
  }
}
BENCHMARK(OpenManyPrograms)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

std::string sparseFile;

void OpenSparse(benchmark::State& state) {
  if (sparseFile.empty()) {
    state.SkipWithError("the ffmpeg command line could not make the stream");
    return;
  }
  for (auto _ : state) {
    if (layer::openError(sparseFile) != mci::MCIERR_NONE) {
      state.SkipWithError("the file did not open");
      return;
    }
  }
}
BENCHMARK(OpenSparse)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("programs.ts"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(mpegfix::manyPrograms(8000)) < 0) return 1;
  file.close();
  programsFile = QFile::encodeName(path).toStdString();
  const QString sparse = dir.filePath(QStringLiteral("sparse.mpg"));
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=1.2", "-f",
                                           "lavfi", "-i", "sine=r=44100:d=1.2", "-c:v", "mpeg1video", "-c:a", "mp2",
                                           "-f", "mpeg", sparse});
  if (ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 && QFile(sparse).resize(20LL << 30))
    sparseFile = QFile::encodeName(sparse).toStdString();
  mci::preloadDevices();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// How long the open command takes to answer a file crafted to make FFmpeg's
// probe walk long: a transport stream listing 8000 programs (1.5 MB). The
// answer is the damaged-file code; the figure is the wall time of the open
// command until it returns, on the general device.
//
//   MMPLAY_AUDIO=null QT_QPA_PLATFORM=offscreen bench/open_answer_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "mci.h"
#include "mpeg_fixture.h"

namespace {

std::string programsFile;

void OpenManyPrograms(benchmark::State& state) {
  for (auto _ : state) {
    mci::Params params;
    params.element = programsFile;
    const mci::ErrorCode code = mci::sendCommand(0, mci::Command::MCI_OPEN, params);
    if (code == mci::MCIERR_NONE) {
      mci::Params close;
      mci::sendCommand(params.device, mci::Command::MCI_CLOSE, close);
      state.SkipWithError("the file opened");
      return;
    }
  }
}
BENCHMARK(OpenManyPrograms)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("programs.ts"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(mpegfix::manyPrograms(8000)) < 0) return 1;
  file.close();
  programsFile = QFile::encodeName(path).toStdString();
  mci::preloadDevices();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

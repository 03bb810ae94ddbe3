// Measuring the length of a stream whose container tells none, on a large
// file (bench/stream_length.sh makes a 1 GB MPEG-2 elementary stream and runs
// this on it):
//   Measure      reading its packets through, as the measuring thread does;
//   OpenToLength from the open command to the device knowing the length;
//   CloseMidway  a close 200 ms into the measuring, until it returns.
// "cold" drops the file's own pages from the page cache first (nothing else's),
// so the figure includes reading it from the disk.
//
//   MMPLAY_BENCH_STREAM=FILE bench/stream_length_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/ffmpeg_input.h"
#include "mci.h"
#include "core/media_file.h"
#include "input/stream_length.h"

namespace {

std::string stream;

// A new modification time makes it another file to the layer, which then
// measures it again instead of using what it remembered.
void forgetAndMaybeDropCache(bool cold) {
  const int fd = ::open(stream.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (cold) {
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }
  ::close(fd);
  ::utimensat(AT_FDCWD, stream.c_str(), nullptr, 0);
}

// Runs the event loop (where the device learns the length) until `done`.
template <typename Done>
bool waitFor(Done done, int ms) {
  const QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::int64_t fileSize() {
  struct stat st {};
  return ::stat(stream.c_str(), &st) == 0 ? st.st_size : 0;
}

void Measure(benchmark::State& state, bool cold) {
  for (auto _ : state) {
    state.PauseTiming();
    forgetAndMaybeDropCache(cold);
    state.ResumeTiming();
    mci::MediaFile file;
    std::unique_ptr<mci::FfmpegInput> input;
    std::atomic<bool> cancel{false};
    if (mci::MediaFile::open(stream, file) != mci::MCIERR_NONE ||
        mci::FfmpegInput::open(std::move(file), mci::FfmpegInput::Kind::Media, input, &cancel) != mci::MCIERR_NONE ||
        !mci::measureLength(*input, cancel)) {
      state.SkipWithError("the stream could not be measured");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * fileSize());
}

mci::DeviceId openStream() {
  mci::Params open;
  open.element = stream;
  return mci::sendCommand(0, mci::Command::MCI_OPEN, open) == mci::MCIERR_NONE ? open.device : 0;
}

std::int64_t lengthOf(mci::DeviceId id) {
  mci::Params status;
  status.item = mci::StatusItem::Length;
  mci::sendCommand(id, mci::Command::MCI_STATUS, status);
  return status.result;
}

void closeDevice(mci::DeviceId id) {
  mci::Params close;
  mci::sendCommand(id, mci::Command::MCI_CLOSE, close);
}

void OpenToLength(benchmark::State& state, bool cold) {
  for (auto _ : state) {
    forgetAndMaybeDropCache(cold);
    const auto start = std::chrono::steady_clock::now();
    const mci::DeviceId id = openStream();
    if (!id || !waitFor([&] { return lengthOf(id) > 0; }, 600000)) {
      state.SkipWithError("the device did not learn the length");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["length_s"] = static_cast<double>(lengthOf(id)) / 1000.0;
    closeDevice(id);
  }
}

void CloseMidway(benchmark::State& state, bool cold) {
  for (auto _ : state) {
    forgetAndMaybeDropCache(cold);
    const mci::DeviceId id = openStream();
    waitFor([] { return false; }, 200);
    if (!id || lengthOf(id) > 0) {
      state.SkipWithError("the measuring was over before the close");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    closeDevice(id);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

}  // namespace

BENCHMARK_CAPTURE(Measure, warm, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Measure, cold, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(OpenToLength, warm, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(CloseMidway, warm, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(CloseMidway, cold, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  const char* file = std::getenv("MMPLAY_BENCH_STREAM");
  if (!file || !*file) {
    std::fprintf(stderr, "usage: MMPLAY_BENCH_STREAM=FILE stream_length_bench [benchmark options]\n");
    return 2;
  }
  stream = file;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("MMPLAY_AUDIO", "null", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

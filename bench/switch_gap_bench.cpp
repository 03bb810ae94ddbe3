// The "Play only music" switch as the layer sees it: note the position, close,
// open the same file again, seek back and play, until the first sound is
// handed to the output. Fixtures are made in the run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "audio/output/audio_output.h"
#include "mci.h"

namespace {

QTemporaryDir* fixtures = nullptr;
// Set by the tap and polled by Switch. The poll only yields and runs no event loop, so the flag
// has to be atomic for the tap to set it from another thread.
std::atomic<bool> heard{false};

void writeWave(const QString& path, int seconds) {
  const int rate = 44100, channels = 2;
  const std::uint32_t frames = static_cast<std::uint32_t>(rate * seconds);
  QByteArray data(static_cast<qsizetype>(frames * channels * 2), '\0');
  auto* s = reinterpret_cast<std::int16_t*>(data.data());
  // The added 1 makes the very first sample 1 instead of 0, so the tap takes it for sound. The
  // peak of 8001 stays well inside 16 bits.
  for (std::uint32_t i = 0; i < frames * channels; ++i) s[i] = static_cast<std::int16_t>(8000 * std::sin(i * 0.01) + 1);
  auto le = [](QByteArray& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  QByteArray f("RIFF");
  le(f, 36 + static_cast<std::uint32_t>(data.size()), 4);
  f += "WAVEfmt ";
  le(f, 16, 4), le(f, 1, 2), le(f, channels, 2), le(f, rate, 4), le(f, rate * channels * 2, 4), le(f, channels * 2, 2),
      le(f, 16, 2);
  f += "data";
  le(f, static_cast<std::uint32_t>(data.size()), 4);
  f += data;
  QFile out(path);
  out.open(QIODevice::WriteOnly);
  out.write(f);
}

void writeMidi(const QString& path) {
  // One track of short notes every ~10 ms for 30 s: a seek starts no note
  // half-way, so the sound comes back with the next onset.
  QByteArray track = QByteArray::fromHex("00c000");
  // Each note takes two ticks, one off and one on, so 2880 notes make 5760 ticks or 60 beats of
  // 96. With no tempo event the default of 120 beats a minute holds, which gives 30 s.
  for (int i = 0; i < 2880; ++i) {
    const char note = static_cast<char>(60 + i % 12);
    track += QByteArray::fromHex(i == 0 ? "0090" : "0190") + note + char(100);  // on, 1 tick after the last off
    track += QByteArray::fromHex("0180") + note + char(0);                       // off after 1 tick
  }
  track += QByteArray::fromHex("00ff2f00");
  QByteArray f("MThd");
  f += QByteArray::fromHex("00000006000000010060");  // type 0, 1 track, 96 ticks a beat
  f += "MTrk";
  const auto n = static_cast<std::uint32_t>(track.size());
  // The track length goes highest byte first, each cast keeping the low 8 bits: 3 + 2880 * 8 + 4 =
  // 23047 bytes is written as 00 00 5a 07.
  f += char(n >> 24), f += char(n >> 16), f += char(n >> 8), f += char(n);
  f += track;
  QFile out(path);
  out.open(QIODevice::WriteOnly);
  out.write(f);
}

// False when ffmpeg does not start, fails or runs over two minutes. main does not look at the
// result; Switch checks its first open instead.
bool writeAvi(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=30", "-f", "lavfi",
                "-i", "sine=frequency=440:sample_rate=44100:duration=30", "-c:v", "mpeg4", "-q:v", "4", "-c:a",
                "pcm_s16le", path});
  return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

// Gets a device playing untimed, then times one close and reopen per iteration. Each round leaves
// its new device playing for the next one to interrupt.
void Switch(benchmark::State& state, const char* name) {
  const std::string path = fixtures->filePath(QString::fromLatin1(name)).toStdString();
  mci::Params open;
  open.element = path;
  if (mci::sendCommand(0, mci::Command::MCI_OPEN, open) != mci::MCIERR_NONE) {
    state.SkipWithError("cannot open the fixture");
    return;
  }
  mci::DeviceId id = open.device;
  mci::Params p;
  mci::sendCommand(id, mci::Command::MCI_PLAY, p);
  // Lets playback move on, so that the first position read is not simply the start.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    mci::Params status;
    status.item = mci::StatusItem::Position;
    mci::sendCommand(id, mci::Command::MCI_STATUS, status);
    mci::Params close;
    mci::sendCommand(id, mci::Command::MCI_CLOSE, close);
    // Cleared between the close and the new play. Any earlier, the old device's sound could set it
    // again; after the play, the new device's first sound could be wiped out and the wait below
    // might end late.
    heard = false;
    mci::Params reopen;
    reopen.element = path;
    mci::sendCommand(0, mci::Command::MCI_OPEN, reopen);
    // The old id went with the close, so the next round and the final close need this one.
    id = reopen.device;
    mci::Params seek;
    // The position read before the close is where the new device resumes.
    seek.to = status.result;
    mci::sendCommand(id, mci::Command::MCI_SEEK, seek);
    mci::Params play;
    mci::sendCommand(id, mci::Command::MCI_PLAY, play);
    while (!heard.load()) std::this_thread::yield();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Outside the measured span: the new device plays on a little before the next round reads its
    // position.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  mci::Params close;
  mci::sendCommand(id, mci::Command::MCI_CLOSE, close);
}

}  // namespace

// The names here must match the files main writes. With manual time only the span given to
// SetIterationTime counts, not the pause after it.
BENCHMARK_CAPTURE(Switch, wave, "tone.wav")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Switch, midi, "chord.mid")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Switch, avi, "clip.avi")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("MMPLAY_AUDIO", "null", 0);  // the tap sees the first sound handed over
  QApplication app(argc, argv);
  QTemporaryDir dir;
  // The directory is a local of main and deletes its files when destroyed, so it has to outlive
  // the benchmark runs.
  fixtures = &dir;
  writeWave(dir.filePath(QStringLiteral("tone.wav")), 30);
  writeMidi(dir.filePath(QStringLiteral("chord.mid")));
  writeAvi(dir.filePath(QStringLiteral("clip.avi")));
  // Looks through all interleaved samples, frames times channels, and ignores blocks of pure
  // silence, so that a device starting up with zeros does not end the measurement early.
  mci::setNullAudioTap([](const float* s, int frames, const mci::AudioFormat& f) {
    for (int i = 0; i < frames * f.channels; ++i)
      if (s[i] != 0.0f) {
        heard = true;
        return;
      }
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  mci::setNullAudioTap(nullptr);
  return 0;
}

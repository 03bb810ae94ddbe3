// Small, hot paths: matching a file name against the filter's masks, a status
// read on an open device, and reading a large Standard MIDI File.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <span>
#include <vector>

#include "widgets/file_mask.h"
#include "mci.h"
#include "midi/smf_reader.h"

namespace {

void MaskMatch(benchmark::State& state) {
  // Three masks in one string, tried on names that differ in letter case, in extension and in
  // having a dot at all.
  const FileMask mask(QStringLiteral("*.avi;*.wav;*.mid"));
  const QStringList names{QStringLiteral("clip.AVI"), QStringLiteral("notes.txt"), QStringLiteral("song.mid"),
                          QStringLiteral("a-rather-long-file-name-without-any-dot")};
  qsizetype i = 0;
  // The names take turns, so the figure is an average over the four; the indexing and the modulo
  // are timed with the match.
  for (auto _ : state) benchmark::DoNotOptimize(mask.Matches(names[i++ % names.size()]));
}
BENCHMARK(MaskMatch);

// A type 1 file of two tracks holding `notes` short notes each, and a tempo change half-way.
std::vector<std::uint8_t> bigSmf(int notes) {
  // Chunk lengths in a MIDI file are stored most significant byte first, hence the shift going
  // down from 24 to 0.
  auto be32 = [](std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  };
  // The length is taken from the body as it stands, so the body must be complete, end-of-track
  // event included, before it is passed in.
  auto track = [&](std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& body) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    be32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
  };
  // The track count of 3 in this header has to agree with the calls below: the tempo track, then
  // two tracks of notes.
  std::vector<std::uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0x01, 0xe0};
  std::vector<std::uint8_t> tempo{0, 0xff, 0x51, 3, 0x07, 0xa1, 0x20, 0x81, 0x80, 0x00, 0xff, 0x51, 3, 0x03, 0xd0,
                                  0x90, 0, 0xff, 0x2f, 0};
  track(file, tempo);
  for (int t = 0; t < 2; ++t) {
    std::vector<std::uint8_t> body;
    for (int i = 0; i < notes; ++i) {
      // The modulo keeps each track within twelve notes: 48 to 59 in the first, 60 to 71 in the
      // second. For t = 1 and i = 13 the note is 48 + 12 + 1 = 61.
      const auto note = static_cast<std::uint8_t>(48 + t * 12 + i % 12);
      // Eight bytes a note: on at once, off 0x3c = 60 ticks later. The status byte is written out
      // each time, so 250000 notes make a body of 2000000 bytes before the end event.
      body.insert(body.end(), {0x00, static_cast<std::uint8_t>(0x90 | t), note, 100, 0x3c,
                               static_cast<std::uint8_t>(0x80 | t), note, 0});
    }
    body.insert(body.end(), {0, 0xff, 0x2f, 0});
    track(file, body);
  }
  return file;
}

void ReadLargeSmf(benchmark::State& state) {
  const auto bytes = bigSmf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new song for each pass, so that growing its event list from nothing is part of the time.
    mci::Song song;
    benchmark::DoNotOptimize(mci::parseSmf(std::span<const std::uint8_t>(bytes), song));
    benchmark::DoNotOptimize(song.events.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  // Worked out, not counted from the song: two tracks with an on and an off per note, so 250000
  // gives 1000000. Tempo and end-of-track events are left out.
  state.counters["events"] = static_cast<double>(4 * state.range(0));
}
BENCHMARK(ReadLargeSmf)->Arg(250000)->Unit(benchmark::kMillisecond);

// Points at a string local to main(), which sets it before the benchmarks run and outlives them.
QString* waveFile = nullptr;

// Opening, playing and closing stay outside the timed loop; building the small parameter block is
// inside it. The open command leaves the device's id in open.device, which the later commands use.
void StatusRead(benchmark::State& state) {
  mci::Params open;
  open.element = waveFile->toStdString();
  if (mci::sendCommand(0, mci::Command::MCI_OPEN, open) != mci::MCIERR_NONE) {
    state.SkipWithError("cannot open the fixture");
    return;
  }
  mci::Params play;
  mci::sendCommand(open.device, mci::Command::MCI_PLAY, play);
  for (auto _ : state) {
    mci::Params status;
    status.item = mci::StatusItem::Position;
    benchmark::DoNotOptimize(mci::sendCommand(open.device, mci::Command::MCI_STATUS, status));
    benchmark::DoNotOptimize(status.result);
  }
  mci::Params close;
  mci::sendCommand(open.device, mci::Command::MCI_CLOSE, close);
}
BENCHMARK(StatusRead);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("MMPLAY_AUDIO", "null", 0);
  // The platform variable has to be set before this constructor, which reads it. The final 0 in
  // setenv keeps a value the caller has already given.
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QString wave = dir.filePath(QStringLiteral("tone.wav"));
  {
    // One minute of silence is enough for a status read.
    QByteArray f("RIFF");
    const std::uint32_t bytes = 44100 * 4 * 60;
    auto le = [&f](std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) f.append(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of format chunk and 8 of data
    // header make 36, plus the samples.
    le(36 + bytes, 4);
    f += "WAVEfmt ";
    // Plain PCM, two channels of 16 bits: 4 bytes a frame, 44100 * 4 = 176400 bytes a second.
    le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2);
    f += "data";
    le(bytes, 4);
    f += QByteArray(bytes, '\0');
    // The file closes at the end of this block, which flushes it before the benchmark opens it by
    // name.
    QFile out(wave);
    if (!out.open(QIODevice::WriteOnly) || out.write(f) != f.size()) return 1;
  }
  waveFile = &wave;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

// Playing into a private sound server of its own, as the end-to-end suite
// does, through the output chosen for it and through SDL: 16-bit sound
// arrives unchanged, the output says how much is still to be heard, a pause
// is heard at once and goes on from the frame heard, an AVI
// reopened where its sound stopped goes on from the next sample, and the
// server stopping mid-play ends playback with a notice instead of hanging,
// the play held until a server answers again; with none at the open, the
// file opens held in the same way.
#include <gtest/gtest.h>
#include <pthread.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ffmpeg_fixture.h"
#include "layer_device.h"
#include "audio/output/pulse_audio_output.h"
#include "private_sound_server.h"
#include "run_program.h"
#include "smf_writer.h"
#include "wave_fixture.h"

namespace {

class SoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QString missing = PrivateSoundServer::missingProgram(); !missing.isEmpty())
      GTEST_SKIP() << missing.toStdString() << " is not installed; it runs the private sound server";
    ASSERT_TRUE(dir.isValid());
    sound.start();
  }

  // An 8 kHz 16-bit WAVE whose frames tell their index; empty if it could not be written.
  QString writeIndexed(const char* name, int seconds) const {
    const QString path = dir.filePath(QString::fromLatin1(name));
    wavefix::WaveLayout layout;
    layout.rate = 8000;
    return wavefix::writeFile(path, wavefix::waveBytes(layout, wavefix::indexedPcm16(8000 * seconds))) ? path
                                                                                                       : QString();
  }
  QString recording() const { return sound.recording(); }
  // The switch's close and reopen: `before` closed where its sound stops,
  // `file` opened on what that close kept into `after`, sought back to `at`
  // as the switch's seek asks, and playing.
  static void switchOver(layer::Device& before, const QString& file, std::int64_t at, layer::Device& after) {
    mci::Params close;
    close.keepStop = true;
    ASSERT_EQ(layer::command(std::exchange(before.id, 0), mci::Command::MCI_CLOSE, close), mci::MCIERR_NONE);
    mci::Params open;
    open.element = QFile::encodeName(file).toStdString();
    open.resume = true;
    ASSERT_EQ(mci::sendCommand(0, mci::Command::MCI_OPEN, open), mci::MCIERR_NONE);
    after.id = open.device;
    ASSERT_EQ(layer::seek(after.id, at, true), mci::MCIERR_NONE);
    ASSERT_EQ(layer::command(after.id, mci::Command::MCI_PLAY), mci::MCIERR_NONE);
  }
  // Whether the recording holds a sounding sample past byte `from`.
  bool soundSince(qint64 from) const {
    QFile file(recording());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from & ~qint64{1})) return false;
    const QByteArray bytes = file.readAll();
    const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.constData());
    return std::any_of(samples, samples + bytes.size() / 2, [](std::int16_t v) { return v != 0; });
  }
  // The last 100 ms recorded are silent.
  bool recordingEndsSilent() const {
    QFile file(recording());
    constexpr qint64 kTail = 800 * 4;
    if (!file.open(QIODevice::ReadOnly) || file.size() < kTail || !file.seek(file.size() - kTail)) return false;
    const QByteArray tail = file.read(kTail);
    return std::all_of(tail.begin(), tail.end(), [](char c) { return c == 0; });
  }
  // The index each recorded frame tells; 0 or less for silence.
  std::vector<std::int64_t> recordedIndices() const {
    QFile file(recording());
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.constData());
    std::vector<std::int64_t> indices(static_cast<std::size_t>(bytes.size() / 4));
    for (std::size_t i = 0; i < indices.size(); ++i)
      indices[i] = samples[2 * i] + (static_cast<std::int64_t>(samples[2 * i + 1]) << 15) - 1;
    return indices;
  }
  // The longest run of frames in the recording that tell consecutive indices,
  // and the index it starts at.
  std::pair<std::int64_t, std::int64_t> longestIndexedRun() const {
    std::int64_t best = 0, bestStart = -1, run = 0, previous = -2;
    for (const std::int64_t index : recordedIndices()) {
      run = index == previous + 1 && index > 0 ? run + 1 : 1;
      previous = index;
      if (run > best) {
        best = run;
        bestStart = index - run + 1;
      }
    }
    return {best, bestStart};
  }

  // The index of the first sounding frame recorded; -1 for none.
  std::int64_t firstIndex() const {
    for (const std::int64_t index : recordedIndices())
      if (index > 0) return index;
    return -1;
  }
  // The last run of consecutive indices in the recording: the frame of the
  // recording it begins at, its first index, and the last sounding index
  // recorded before it (-1 for none).
  struct Join {
    qsizetype at = -1;
    std::int64_t first = -1, before = -1;
  };
  Join lastJoin() const {
    const std::vector<std::int64_t> index = recordedIndices();
    qsizetype i = static_cast<qsizetype>(index.size()) - 1;
    while (i >= 0 && index[i] <= 0) --i;
    if (i < 0) return {};
    while (i > 0 && index[i - 1] > 0 && index[i - 1] == index[i] - 1) --i;
    Join join{i, index[i], -1};
    for (qsizetype j = i - 1; j >= 0 && join.before < 0; --j)
      if (index[j] > 0) join.before = index[j];
    return join;
  }

  QTemporaryDir dir;
  PrivateSoundServer sound{dir.path()};
};

// The stream carries the server's own 16-bit samples, so the server has none
// to convert, and 16-bit sound arrives unchanged.
TEST_F(SoundServer, SixteenBitSoundReachesASixteenBitServerInItsFormatUnchanged) {
  const QString path = writeIndexed("indexed.wav", 5);
  ASSERT_FALSE(path.isEmpty());
  for (const char* output : {"", "sdl"}) {
    SCOPED_TRACE(*output ? output : "the output chosen");
    if (*output) ::setenv("MMPLAY_AUDIO", output, 1);
    // The last output plays out what it held before the next one starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordingEndsSilent(); }, layer::kTimeoutMs));
    QFile(recording()).resize(0);
    {
      layer::Device device;
      ASSERT_EQ(device.open(path), mci::MCIERR_NONE);
      mci::Params seek;
      seek.to = 2500;  // ms: frame 20000
      ASSERT_EQ(mci::sendCommand(device.id, mci::Command::MCI_SEEK, seek), mci::MCIERR_NONE);
      mci::Params play;
      ASSERT_EQ(mci::sendCommand(device.id, mci::Command::MCI_PLAY, play), mci::MCIERR_NONE);
      ASSERT_TRUE(QTest::qWaitFor([&] { return longestIndexedRun().first >= 4000; }, layer::kTimeoutMs))
          << "longest run of unchanged frames: " << longestIndexedRun().first;
      // A new stream's first milliseconds can be missing from the recording,
      // with any client: the server rewinds the sink to mix it in at once,
      // and a monitor does not see what was rewritten. Where the sound goes
      // on is the first sounding frame's: under a sanitizer's load a late
      // callback may break the run later on.
      EXPECT_GE(firstIndex(), 20000);
      EXPECT_LE(firstIndex(), 20000 + 8000 / 100);
      const ProgramRun inputs = sound.pactl({"list", "sink-inputs"});
      ASSERT_TRUE(inputs.ok);
      EXPECT_TRUE(inputs.out.contains("Sample Specification: s16le 2ch 8000Hz"));
    }
    ::unsetenv("MMPLAY_AUDIO");
  }
}

// A volume set in the desktop's mixer is the device's own: it comes up as a
// change notice on the user-interface thread, and the status reads it.
TEST_F(SoundServer, AVolumeSetInTheMixerComesUpAsAChange) {
  const QString path = writeIndexed("long.wav", 30);
  ASSERT_FALSE(path.isEmpty());
  const auto changes = std::make_shared<layer::Changes>();
  layer::Device device;
  ASSERT_EQ(device.open(path, layer::watch(changes)), mci::MCIERR_NONE);
  ASSERT_EQ(layer::command(device.id, mci::Command::MCI_PLAY), mci::MCIERR_NONE);
  QString stream;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !(stream = sound.streamIndex()).isEmpty(); }, layer::kTimeoutMs));
  ASSERT_TRUE(sound.pactl({"set-sink-input-volume", stream, "30%"}).ok);
  EXPECT_TRUE(QTest::qWaitFor([&] { return changes->count(mci::Change::Volume) > 0; }, layer::kTimeoutMs));
  EXPECT_EQ(device.status(mci::StatusItem::Volume), 300);
  EXPECT_FALSE(changes->offThread);
}

// The server tells the output how much it still holds: the clock is what is heard.
// The loop's thread alone carries the output's name.
TEST_F(SoundServer, ThePulseOutputReportsWhatIsStillToBeHeard) {
  const auto threadName = [] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string(name);
  };
  const std::string caller = threadName();
  ASSERT_TRUE(mci::pulseServerAnswers());
  auto output = mci::makePulseAudioOutput();
  std::atomic<std::int64_t> pulled{0}, latency{0};
  std::atomic<bool> byLoop{false};  // a pull came from the loop's thread
  ASSERT_EQ(output->open({8000, 2},
                         [&](float* out, int frames) {
                           std::fill(out, out + 2 * frames, 0.0f);
                           if (threadName() == "mmplay-pulse") byLoop = true;
                           pulled += frames;
                           latency = output->latencyFrames();
                         }),
            mci::MCIERR_NONE);
  output->setPaused(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pulled.load() > 8000 / 2; }, layer::kTimeoutMs));
  EXPECT_GT(latency.load(), 0);
  EXPECT_LT(latency.load(), 8000 / 2);  // a buffer of about 250 ms, not seconds
  EXPECT_FALSE(output->lost());
  output->close();
  EXPECT_TRUE(byLoop.load());
  EXPECT_EQ(threadName(), caller) << "the opening thread keeps its own name";
}

// A pause is heard at once: the stream's buffer is dropped, not played out
// (it holds about 250 ms), the position held is the frame that was being
// heard, and play goes on from the next one, neither repeating nor skipping;
// a close is heard at once too.
TEST_F(SoundServer, APauseFallsSilentAtOnceAndPlayGoesOnFromTheFrameHeard) {
  const QString path = writeIndexed("indexed.wav", 10);
  ASSERT_FALSE(path.isEmpty());
  layer::Device device;
  ASSERT_EQ(device.open(path), mci::MCIERR_NONE);
  ASSERT_EQ(layer::command(device.id, mci::Command::MCI_PLAY), mci::MCIERR_NONE);
  ASSERT_TRUE(layer::reaches(device.id, 1000));
  const std::int64_t heardMs = device.status(mci::StatusItem::Position);
  ASSERT_EQ(layer::command(device.id, mci::Command::MCI_PAUSE), mci::MCIERR_NONE);
  EXPECT_NEAR(device.status(mci::StatusItem::Position), heardMs, 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return recordingEndsSilent(); }, layer::kTimeoutMs));
  const std::vector<std::int64_t> paused = recordedIndices();
  const auto last = std::find_if(paused.rbegin(), paused.rend(), [](std::int64_t i) { return i > 0; });
  ASSERT_NE(last, paused.rend());
  EXPECT_LE(*last, heardMs * 8 + 8000 / 25) << "the sound ran on " << (*last - heardMs * 8) / 8 << " ms past the pause";

  ASSERT_EQ(layer::command(device.id, mci::Command::MCI_PLAY), mci::MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return lastJoin().at >= static_cast<qsizetype>(paused.size()) && firstIndex() > 0 &&
                                           recordedIndices().back() > *last + 1600; },
                              layer::kTimeoutMs))
      << "recorded " << recordedIndices().size() << " frames, the last telling " << recordedIndices().back()
      << "; the last run from frame " << lastJoin().at << ", telling " << lastJoin().first << ", after "
      << lastJoin().before << "; paused at frame " << paused.size() << ", " << *last << " heard last";
  const Join join = lastJoin();
  EXPECT_NEAR(join.first, join.before + 1, 80) << "play went on from " << join.first << " where " << join.before
                                               << " was heard last";

  // A close, but for the switch's, drops it as well.
  const std::int64_t closingMs = device.status(mci::StatusItem::Position);
  ASSERT_EQ(layer::command(std::exchange(device.id, 0), mci::Command::MCI_CLOSE), mci::MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return recordingEndsSilent(); }, layer::kTimeoutMs));
  const std::vector<std::int64_t> closed = recordedIndices();
  const auto end = std::find_if(closed.rbegin(), closed.rend(), [](std::int64_t i) { return i > 0; });
  ASSERT_NE(end, closed.rend());
  EXPECT_LE(*end, closingMs * 8 + 8000 / 25) << "the sound ran on " << (*end - closingMs * 8) / 8 << " ms past the close";
}

// The server going away holds the play where it was heard, as a pause
// would; Play says the output is gone while none answers, and once a server
// answers again the sound goes on from there.
TEST_F(SoundServer, TheServerGoingAwayHoldsThePlayAndABackServerTakesItOn) {
  const QString path = writeIndexed("long.wav", 30);
  ASSERT_FALSE(path.isEmpty());
  layer::Device device;
  ASSERT_EQ(device.open(path), mci::MCIERR_NONE);
  auto notice = std::make_shared<std::optional<mci::Notice>>();
  mci::Params play;
  play.notify = [notice](mci::Notice n) { *notice = n; };
  ASSERT_EQ(mci::sendCommand(device.id, mci::Command::MCI_PLAY, play), mci::MCIERR_NONE);
  ASSERT_TRUE(layer::reaches(device.id, 201));

  sound.stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice->has_value(); }, layer::kTimeoutMs)) << "playback hangs";
  EXPECT_EQ(**notice, mci::Notice::Failure);
  EXPECT_EQ(device.status(mci::StatusItem::Mode), static_cast<std::int64_t>(mci::Mode::Paused));
  const std::int64_t stoppedAt = device.status(mci::StatusItem::Position);
  EXPECT_GT(stoppedAt, 200);
  EXPECT_LT(stoppedAt, device.status(mci::StatusItem::Length));
  // The position stays where the sound stopped.
  EXPECT_FALSE(QTest::qWaitFor([&] { return device.status(mci::StatusItem::Position) != stoppedAt; }, 500));

  {
    // A file opened meanwhile is held in the same way.
    layer::Device next;
    EXPECT_EQ(next.open(path), mci::MCIERR_NONE);
    EXPECT_EQ(layer::command(next.id, mci::Command::MCI_PLAY), mci::MCIERR_AUDIO_GONE);
  }
  mci::Params again;
  EXPECT_EQ(mci::sendCommand(device.id, mci::Command::MCI_PLAY, again), mci::MCIERR_AUDIO_GONE);
  EXPECT_EQ(device.status(mci::StatusItem::Position), stoppedAt);

  sound.start();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(mci::sendCommand(device.id, mci::Command::MCI_PLAY, again), mci::MCIERR_NONE);
  ASSERT_TRUE(layer::reaches(device.id, stoppedAt + 300));
  ASSERT_TRUE(QTest::qWaitFor([&] { return longestIndexedRun().first > 1600; }, layer::kTimeoutMs));
  const std::int64_t resumedAtMs = longestIndexedRun().second / 8;  // 8 frames a millisecond
  EXPECT_NEAR(resumedAtMs, stoppedAt, 50);
}

// No server at the open: every kind of file opens held, Play says the
// output is gone, and once a server answers Play plays from where it stands.
TEST_F(SoundServer, WithNoServerAtTheOpenAFileOpensHeldAndPlaysOnceOneAnswers) {
  const QString wave = writeIndexed("tone.wav", 4);
  ASSERT_FALSE(wave.isEmpty());
  const QString avi = dir.filePath(QStringLiteral("film.avi"));
  ASSERT_TRUE(fixture::ffmpeg({"-f", "lavfi", "-i", fixture::indexedPicture(4), "-i", wave, "-c:v", "mpeg4",
                               "-c:a", "pcm_s16le", "-shortest"},
                              avi, {wave}));
  const QString midi = dir.filePath(QStringLiteral("song.mid"));
  smf::Track notes;
  notes.at(0, {0x90, 60, 120}).at(4000, {0x80, 60, 0});
  ASSERT_TRUE(smf::save(midi, smf::file(0, 1000, {notes.end()})));  // 2 s of one note
  for (const QString& path : {wave, avi, midi}) {
    SCOPED_TRACE(path.toStdString());
    sound.stop();
    layer::Device device;
    ASSERT_EQ(device.open(path), mci::MCIERR_NONE);
    EXPECT_EQ(layer::command(device.id, mci::Command::MCI_PLAY), mci::MCIERR_AUDIO_GONE);
    EXPECT_EQ(device.status(mci::StatusItem::Mode), static_cast<std::int64_t>(mci::Mode::Paused));
    EXPECT_EQ(device.status(mci::StatusItem::Position), 0);

    sound.start();
    ASSERT_FALSE(HasFatalFailure());
    // A fresh server's sink runs a while after the recorder connects.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(recording()).size() > 0; }, layer::kTimeoutMs));
    const qint64 from = QFileInfo(recording()).size();
    QElapsedTimer sincePlay;
    sincePlay.start();
    ASSERT_EQ(layer::command(device.id, mci::Command::MCI_PLAY), mci::MCIERR_NONE);
    const bool heard = QTest::qWaitFor([&] { return soundSince(from); }, layer::kTimeoutMs);
    ASSERT_TRUE(heard) << "nothing was heard";
    std::printf("sound heard %lld ms after the play\n", static_cast<long long>(sincePlay.elapsed()));
    EXPECT_EQ(device.status(mci::StatusItem::Mode), static_cast<std::int64_t>(mci::Mode::Playing));
  }
}

// The audio-only switch on an AVI through the server: the close stops the
// sound where the output has played out what it held, a latency ahead of the
// picture shown (at 25 frames a second, two frames and more), and the reopen
// goes on from the next sample, neither repeating nor skipping. Stops at a
// few places in their frames, as the switch comes whenever the user clicks.
TEST_F(SoundServer, AnAviReopenedWhereItStoppedGoesOnFromTheNextSample) {
  const QString wave = writeIndexed("indexed.wav", 4);
  const QString avi = dir.filePath(QStringLiteral("indexed.avi"));
  ASSERT_FALSE(wave.isEmpty());
  ASSERT_TRUE(fixture::ffmpeg({"-f", "lavfi", "-i", fixture::indexedPicture(4), "-i", wave, "-c:v", "mpeg4",
                               "-c:a", "pcm_s16le", "-shortest"},
                              avi, {wave}));
  for (const int afterMs : {500, 513, 527}) {
    SCOPED_TRACE(afterMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordingEndsSilent(); }, layer::kTimeoutMs));
    QFile(recording()).resize(0);
    layer::Device before;
    ASSERT_EQ(before.open(avi), mci::MCIERR_NONE);
    ASSERT_EQ(layer::command(before.id, mci::Command::MCI_PLAY), mci::MCIERR_NONE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return soundSince(0); }, layer::kTimeoutMs));
    QTest::qWait(afterMs);
    const std::int64_t at = before.status(mci::StatusItem::Position);
    const qint64 closedAt = QFileInfo(recording()).size() / 4;  // frames recorded by the close
    layer::Device after;
    ASSERT_NO_FATAL_FAILURE(switchOver(before, avi, at, after));
    const std::int64_t stop = at * 8000 / 25;  // the sample frame where that picture begins
    ASSERT_TRUE(QTest::qWaitFor([&] { return longestIndexedRun().second + longestIndexedRun().first > stop + 8000; },
                                layer::kTimeoutMs))
        << "the indices run on unbroken from " << longestIndexedRun().second << " for "
        << longestIndexedRun().first << " frames, the picture stood at " << at;
    // Either the run spans the switch, or, where the play before it broke
    // off on a loaded machine, it begins right after the last sample heard:
    // within 10 ms, what the server's latency report and its monitor can be
    // off by under a sanitizer's load (the fault repeated 80-100 ms).
    const Join join = lastJoin();
    if (join.at >= closedAt) {
      EXPECT_NEAR(join.first, join.before + 1, 80) << "the reopen went on from " << join.first << " where "
                                                   << join.before << " was heard last; the picture stood at " << at;
    }
  }
}

// The switch's reopen goes on from the stream the close let play out, and
// its position is the sound heard: what that stream still held comes first,
// so the position runs on from the one read before the close by the time
// since, rather than starting where the stream's sound ends (a picture would
// run that far ahead of it).
TEST_F(SoundServer, AReopenedPlayTellsThePositionOfTheSoundStillPlayingOut) {
  const QString wave = writeIndexed("indexed.wav", 4);
  ASSERT_FALSE(wave.isEmpty());
  layer::Device before;
  ASSERT_EQ(before.open(wave), mci::MCIERR_NONE);
  ASSERT_EQ(layer::command(before.id, mci::Command::MCI_PLAY), mci::MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return soundSince(0); }, layer::kTimeoutMs));
  QTest::qWait(500);
  const std::int64_t at = before.status(mci::StatusItem::Position);  // milliseconds
  QElapsedTimer since;
  since.start();
  layer::Device after;
  ASSERT_NO_FATAL_FAILURE(switchOver(before, wave, at, after));
  const std::int64_t resumed = after.status(mci::StatusItem::Position);
  const std::int64_t elapsed = since.elapsed();
  EXPECT_GE(resumed, at);
  // A frame of picture (40 ms) for what the server's reports may be off by;
  // the stream holds about 200 ms.
  EXPECT_LE(resumed, at + elapsed + 40) << "read " << at << " before the close, " << elapsed << " ms before";
}

// Closing a device never waits on the sound server, whatever rate the file
// names: a 1 Hz stream once left the server's next request hours away and a
// close blocked on it. Every rate and channel count opens, plays, closes in
// bounded time, and a normal file plays afterwards.
TEST_F(SoundServer, EveryRateAndChannelCountClosesPromptly) {
  for (const wavefix::RateCase& c : wavefix::extremeRates()) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    const QString path = dir.filePath(QStringLiteral("rate%1-%2.wav").arg(c.rate).arg(c.channels));
    ASSERT_TRUE(wavefix::writeFile(path, wavefix::extremeRateWave(c)));
    auto device = std::make_unique<layer::Device>();
    ASSERT_EQ(device->open(path), mci::MCIERR_NONE);
    const qint64 before = QFileInfo(recording()).size();
    mci::Params play;
    ASSERT_EQ(mci::sendCommand(device->id, mci::Command::MCI_PLAY, play), mci::MCIERR_NONE);
    QTest::qWait(200);
    // Below an audible rate the frames tell too small a number to survive the server's resampling.
    if (c.rate >= 1000) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return soundSince(before); }, layer::kTimeoutMs))
          << "no sound reached the server";
    }
    QElapsedTimer timer;
    timer.start();
    device.reset();
    const qint64 closeMs = timer.elapsed();
    std::fprintf(stderr, "close at %u Hz, %u channels: %lld ms\n", c.rate, c.channels,
                 static_cast<long long>(closeMs));
    EXPECT_LT(closeMs, 2000);
  }
  const QString good = writeIndexed("after.wav", 2);
  ASSERT_FALSE(good.isEmpty());
  layer::Device after;
  ASSERT_EQ(after.open(good), mci::MCIERR_NONE);
  EXPECT_EQ(after.playToEnd(), mci::Notice::Successful);
}

}  // namespace

// Playing into a private sound server of its own, as the end-to-end suite
// does, through the output chosen for it and through SDL: 16-bit sound
// arrives unchanged, the output says how much is still to be heard, and the
// server stopping mid-play ends playback with a notice instead of hanging,
// the next open saying there is no sound output.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>

#include "layer_device.h"
#include "audio/output/pulse_audio_output.h"
#include "wave_fixture.h"

namespace {

class SoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"pulseaudio", "pactl", "parec"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
        GTEST_SKIP() << program << " is not installed; it runs the private sound server";
    ASSERT_TRUE(dir.isValid());
    const QString socket = dir.filePath(QStringLiteral("native"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("pulseaudio"),
                 {"--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                  "--load=module-native-protocol-unix socket=" + socket,
                  "--load=module-null-sink sink_name=test rate=8000 channels=2", "--load=module-always-sink"});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QProcess info;
          info.setProcessEnvironment(env);
          info.start(QStringLiteral("pactl"), {"info"});
          return info.waitForFinished(2000) && info.exitCode() == 0;
        },
        layer::kTimeoutMs));
    // An idle null sink stalls new streams; a reader keeps it running.
    recorder.setProcessEnvironment(env);
    recorder.setStandardOutputFile(recording());
    recorder.start(QStringLiteral("parec"), {"-d", "test.monitor", "--latency-msec=5", "--raw", "--format=s16le",
                                             "--rate=8000", "--channels=2"});
    ASSERT_TRUE(recorder.waitForStarted());
    ::setenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit().constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit().constData(), 1);
    ::unsetenv("MMPLAY_AUDIO");
  }
  void TearDown() override {
    ::setenv("MMPLAY_AUDIO", "null", 1);
    for (QProcess* p : {&recorder, &server}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->kill();
      p->waitForFinished();
    }
  }

  // An 8 kHz 16-bit WAVE whose frames tell their index; empty if it could not be written.
  QString writeIndexed(const char* name, int seconds) const {
    const QString path = dir.filePath(QString::fromLatin1(name));
    wavefix::WaveLayout layout;
    layout.rate = 8000;
    return wavefix::writeFile(path, wavefix::waveBytes(layout, wavefix::indexedPcm16(8000 * seconds))) ? path
                                                                                                       : QString();
  }
  QString recording() const { return dir.filePath(QStringLiteral("monitor.raw")); }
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
  // The longest run of frames in the recording that tell consecutive indices,
  // and the index it starts at.
  std::pair<std::int64_t, std::int64_t> longestIndexedRun() const {
    QFile file(recording());
    if (!file.open(QIODevice::ReadOnly)) return {0, -1};
    const QByteArray bytes = file.readAll();
    const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.constData());
    const qsizetype frames = bytes.size() / 4;
    std::int64_t best = 0, bestStart = -1, run = 0, previous = -2;
    for (qsizetype i = 0; i < frames; ++i) {
      const std::int64_t index = samples[2 * i] + (static_cast<std::int64_t>(samples[2 * i + 1]) << 15) - 1;
      run = index == previous + 1 && index > 0 ? run + 1 : 1;
      previous = index;
      if (run > best) {
        best = run;
        bestStart = index - run + 1;
      }
    }
    return {best, bestStart};
  }

  QTemporaryDir dir;
  QProcess server;
  QProcess recorder;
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
      // and a monitor does not see what was rewritten.
      EXPECT_GE(longestIndexedRun().second, 20000);
      EXPECT_LE(longestIndexedRun().second, 20000 + 8000 / 100);
      QProcess inputs;
      inputs.setProcessEnvironment(server.processEnvironment());
      inputs.start(QStringLiteral("pactl"), {"list", "sink-inputs"});
      ASSERT_TRUE(inputs.waitForFinished(layer::kTimeoutMs));
      EXPECT_TRUE(inputs.readAllStandardOutput().contains("Sample Specification: s16le 2ch 8000Hz"));
    }
    ::unsetenv("MMPLAY_AUDIO");
  }
}

// The server tells the output how much it still holds: the clock is what is heard.
TEST_F(SoundServer, ThePulseOutputReportsWhatIsStillToBeHeard) {
  ASSERT_TRUE(mci::pulseServerAnswers());
  auto output = mci::makePulseAudioOutput();
  std::atomic<std::int64_t> pulled{0}, latency{0};
  ASSERT_EQ(output->open({8000, 2},
                         [&](float* out, int frames) {
                           std::fill(out, out + 2 * frames, 0.0f);
                           pulled += frames;
                           latency = output->latencyFrames();
                         }),
            mci::MCIERR_NONE);
  output->setPaused(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pulled.load() > 8000 / 2; }, layer::kTimeoutMs));
  EXPECT_GT(latency.load(), 0);
  EXPECT_LT(latency.load(), 8000 / 2);  // a buffer of about 80 ms, not seconds
  EXPECT_FALSE(output->lost());
  output->close();
}

TEST_F(SoundServer, StoppingMidPlayEndsWithANoticeAndTheNextOpenSaysWhy) {
  const QString path = writeIndexed("long.wav", 30);
  ASSERT_FALSE(path.isEmpty());
  layer::Device device;
  ASSERT_EQ(device.open(path), mci::MCIERR_NONE);
  auto notice = std::make_shared<std::optional<mci::Notice>>();
  mci::Params play;
  play.notify = [notice](mci::Notice n) { *notice = n; };
  ASSERT_EQ(mci::sendCommand(device.id, mci::Command::MCI_PLAY, play), mci::MCIERR_NONE);
  ASSERT_TRUE(layer::reaches(device.id, 201));

  server.kill();
  ASSERT_TRUE(server.waitForFinished());
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice->has_value(); }, layer::kTimeoutMs)) << "playback hangs";
  EXPECT_EQ(**notice, mci::Notice::Failure);
  EXPECT_EQ(device.status(mci::StatusItem::Mode), static_cast<std::int64_t>(mci::Mode::Stopped));
  const std::int64_t stoppedAt = device.status(mci::StatusItem::Position);
  EXPECT_GT(stoppedAt, 200);
  EXPECT_LT(stoppedAt, device.status(mci::StatusItem::Length));
  // The position stays where the sound stopped.
  EXPECT_FALSE(QTest::qWaitFor([&] { return device.status(mci::StatusItem::Position) != stoppedAt; }, 500));

  layer::Device next;
  EXPECT_EQ(next.open(path), mci::MCIERR_NO_AUDIO_OUTPUT);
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

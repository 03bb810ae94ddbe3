// The sound server stopping while a file plays through SDL: playback ends
// with a notice instead of hanging, and the next open says there is no sound
// output. Runs a private server of its own, as the end-to-end suite does.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <optional>

#include "layer_device.h"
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
    recorder.setStandardOutputFile(QProcess::nullDevice());
    recorder.start(QStringLiteral("parec"), {"-d", "test.monitor", "--latency-msec=5", "--raw"});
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

  QTemporaryDir dir;
  QProcess server;
  QProcess recorder;
};

TEST_F(SoundServer, StoppingMidPlayEndsWithANoticeAndTheNextOpenSaysWhy) {
  const QString path = dir.filePath(QStringLiteral("long.wav"));
  wavefix::WaveLayout layout;
  layout.rate = 8000;
  ASSERT_TRUE(wavefix::writeFile(path, wavefix::waveBytes(layout, wavefix::indexedPcm16(8000 * 30))));
  layer::Device device;
  ASSERT_EQ(device.open(path), mci::MCIERR_NONE);
  auto notice = std::make_shared<std::optional<mci::Notice>>();
  mci::Params play;
  play.notify = [notice](mci::Notice n) { *notice = n; };
  ASSERT_EQ(mci::sendCommand(device.id, mci::Command::MCI_PLAY, play), mci::MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.status(mci::StatusItem::Position) > 200; }, layer::kTimeoutMs));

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

}  // namespace

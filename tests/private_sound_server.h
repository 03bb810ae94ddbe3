// A PulseAudio server of the test's own, as the end-to-end suite runs one:
// on a socket in the test's directory, with an 8 kHz stereo null sink and a
// recorder of it (an idle null sink stalls new streams; the recorder keeps it
// running and writes what it hears to recording()). While it is up, this
// process's libpulse is pointed at it and the output is chosen as a user's
// is; afterwards the tests' null output is back.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <cstdlib>

#include "run_program.h"

class PrivateSoundServer {
 public:
  static constexpr int kTimeoutMs = 10000;

  explicit PrivateSoundServer(QString dir) : dir_(std::move(dir)) {
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_);
    env_.insert(QStringLiteral("HOME"), dir_);
    env_.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket());
  }
  ~PrivateSoundServer() {
    ::setenv("MMPLAY_AUDIO", "null", 1);
    stop();
  }
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  // The program a test needs that is not installed; empty when all are.
  static QString missingProgram() {
    for (const char* program : {"pulseaudio", "pactl", "parec"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) return QString::fromLatin1(program);
    return {};
  }

  // Starts the server and its recorder; its assertions end the calling test.
  void start() {
    ASSERT_TRUE(server_.start(QStringLiteral("pulseaudio"),
                              {"--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                               "--load=module-native-protocol-unix socket=" + socket(),
                               "--load=module-null-sink sink_name=test rate=8000 channels=2", "--load=module-always-sink"},
                              [this](QProcess& p) {
                                p.setProcessEnvironment(env_);
                                p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                              }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pactl({"info"}, 2000).ok; }, kTimeoutMs));
    ASSERT_TRUE(recorder_.start(QStringLiteral("parec"),
                                {"-d", "test.monitor", "--latency-msec=5", "--raw", "--format=s16le", "--rate=8000",
                                 "--channels=2"},
                                [this](QProcess& p) {
                                  p.setProcessEnvironment(env_);
                                  p.setStandardOutputFile(recording());
                                }));
    // parec connects a while after it starts; on a loaded machine that was
    // long enough for the start of a play to go unrecorded.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const ProgramRun outputs = pactl({"list", "short", "source-outputs"}, 2000);
          return outputs.ok && !outputs.out.trimmed().isEmpty();
        },
        kTimeoutMs))
        << "the recorder never connected";
    ::setenv("PULSE_SERVER", ("unix:" + socket()).toLocal8Bit().constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir_.toLocal8Bit().constData(), 1);
    ::unsetenv("MMPLAY_AUDIO");
  }
  void stop() {
    recorder_.stop();
    server_.stop();
  }

  const QProcessEnvironment& env() const { return env_; }
  QString recording() const { return dir_ + QStringLiteral("/monitor.raw"); }
  ProgramRun pactl(const QStringList& args, int timeoutMs = kTimeoutMs) const {
    return runProgramFor(QStringLiteral("pactl"), args, env_, timeoutMs);
  }
  // The index of the one stream this process plays to the server; empty while none plays.
  QString streamIndex() const {
    const ProgramRun inputs = pactl({"list", "short", "sink-inputs"});
    const QList<QByteArray> lines = inputs.out.trimmed().split('\n');
    if (!inputs.ok || lines.size() != 1 || lines.front().isEmpty()) return {};
    return QString::fromLatin1(lines.front().split('\t').front());
  }

 private:
  QString socket() const { return dir_ + QStringLiteral("/native"); }

  QString dir_;
  QProcessEnvironment env_ = QProcessEnvironment::systemEnvironment();
  // On threads of their own: see run_program.h.
  BackgroundProgram server_;
  BackgroundProgram recorder_;
};

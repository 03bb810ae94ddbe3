// Runs a helper program (the ffmpeg command line, making fixtures; the
// player itself) to its end.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct ProgramRun {
  bool ok = false;  // ended by itself with status 0
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// On a thread of its own: QProcess starts the child with a vfork-style clone
// that shares the caller's thread state, and under ThreadSanitizer the child
// leaves that state ignoring every lock the thread takes from then on.
inline ProgramRun runProgramFor(const QString& program, const QStringList& args,
                                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                                int timeoutMs = 60000) {
  ProgramRun run;
  std::thread([&] {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    const bool finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (!finished) {
      process.kill();
      process.waitForFinished();
    }
    run.exitCode = finished ? process.exitCode() : -1;
    run.ok = finished && run.exitCode == 0;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
  }).join();
  return run;
}

// A program that runs beside the test (a sound server, a recorder) until it
// is stopped or this is destroyed; started, watched and stopped on a thread
// of its own, for the reason above. `setup` prepares the QProcess (its
// environment, where its output goes) before the start.
class BackgroundProgram {
 public:
  BackgroundProgram() = default;
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  ~BackgroundProgram() { stop(); }

  // Whether it started.
  bool start(const QString& program, const QStringList& args, std::function<void(QProcess&)> setup = {}) {
    stop();
    std::unique_lock lock(mutex_);
    state_ = State::Starting;
    thread_ = std::thread([this, program, args, setup = std::move(setup)] {
      QProcess process;
      if (setup) setup(process);
      process.start(program, args);
      const bool started = process.waitForStarted();
      std::unique_lock lock(mutex_);
      state_ = started ? State::Running : State::Ended;
      changed_.notify_all();
      if (!started) return;
      changed_.wait(lock, [this] { return state_ == State::Stopping; });
      lock.unlock();
      if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
      }
      lock.lock();
      state_ = State::Ended;
      changed_.notify_all();
    });
    changed_.wait(lock, [this] { return state_ != State::Starting; });
    return state_ == State::Running;
  }
  // Kills it and returns once it has ended.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) return;
      if (state_ == State::Running) state_ = State::Stopping;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  enum class State { Starting, Running, Stopping, Ended };
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Ended;
  std::thread thread_;
};

// What the program wrote to stderr goes to `errors` when one is given.
inline bool runProgram(const QString& program, const QStringList& args, int timeoutMs = 60000,
                       QByteArray* errors = nullptr) {
  ProgramRun run = runProgramFor(program, args, QProcessEnvironment::systemEnvironment(), timeoutMs);
  if (errors) *errors = run.err;
  return run.ok;
}

// The player puts itself in its sandbox, which refuses the ptrace that
// LeakSanitizer's check at exit needs: a sanitizer build runs it without
// that check (the player's code is leak-checked in the tests' own processes).
inline QProcessEnvironment sandboxedPlayerEnvironment(QProcessEnvironment env) {
#if defined(__SANITIZE_ADDRESS__)
  const QString options = env.value(QStringLiteral("ASAN_OPTIONS"));
  env.insert(QStringLiteral("ASAN_OPTIONS"),
             options.isEmpty() ? QStringLiteral("detect_leaks=0") : options + QStringLiteral(":detect_leaks=0"));
#endif
  return env;
}

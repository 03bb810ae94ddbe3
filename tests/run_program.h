// Runs a helper program (the ffmpeg command line, making fixtures; the
// player itself) to its end.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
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

// Runs a helper program (the ffmpeg command line, making fixtures) to its end.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <thread>

// On a thread of its own: QProcess starts the child with a vfork-style clone
// that shares the caller's thread state, and under ThreadSanitizer the child
// leaves that state ignoring every lock the thread takes from then on.
// What the program wrote to stderr goes to `errors` when one is given.
inline bool runProgram(const QString& program, const QStringList& args, int timeoutMs = 60000,
                       QByteArray* errors = nullptr) {
  bool ok = false;
  std::thread([&] {
    QProcess process;
    process.start(program, args);
    ok = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
    if (errors) *errors = process.readAllStandardError();
  }).join();
  return ok;
}

// A session bus of the test's own: dbus-daemon started for it and stopped
// with it, so nothing reaches the machine's or the user's session.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <csignal>
#include <sys/types.h>

#include "run_program.h"

class PrivateBus {
 public:
  PrivateBus() {
    // Forks, then prints the address and the daemon's pid, one a line.
    const ProgramRun run = runProgramFor(QStringLiteral("dbus-daemon"),
                                         {QStringLiteral("--session"), QStringLiteral("--fork"),
                                          QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    const QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
    if (!run.ok || lines.size() < 2) return;
    address_ = lines[0].trimmed();
    pid_ = lines[1].trimmed().toInt();
  }
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool running() const { return pid_ > 0; }
  const QString& address() const { return address_; }
  // A connection of its own for each part of the test, as separate programs have.
  QDBusConnection connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QString address_;
  pid_t pid_ = 0;
  QStringList names_;
};

// What the program was asked to do from outside: a file or directory to open
// and the switches of its start-up. --help and --version answer and end the
// run here, as a wrong option does with a message.
#pragma once

#include <QString>

class QCoreApplication;

struct CommandLine {
  QString path;  // empty: start in the working directory as usual
  bool noSandbox = false;
  bool verbose = false;
};

// Reads the application's arguments (Qt's own options already taken out).
CommandLine ParseCommandLine(const QCoreApplication& app);

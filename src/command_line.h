// What the program was asked to do from outside: a file or directory to open
// and the switches of its start-up. --help and --version answer and end the
// run here, as a wrong option does with a message.
#pragma once

#include <QString>

struct CommandLine {
  QString path;  // as the controls hold names (file_name.h); empty: start in the working directory
  bool noSandbox = false;
  bool verbose = false;
  bool noRemember = false;  // keep no place and read none
};

// Reads the arguments as the system passed them (Qt's own options already
// taken out by the application object): each is a file system's name in
// bytes, not text, so none is lost to a decoding.
CommandLine ParseCommandLine(int argc, char** argv);

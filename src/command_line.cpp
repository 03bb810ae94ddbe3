/*
 * Turns the raw arguments into a CommandLine through Qt's parser: the options and the one optional
 * path are declared first, then the decoded arguments are parsed and copied out. Bad usage ends
 * the process here, so a caller that gets a result back has no error to check.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "file_name.h"
#include "version.h"

CommandLine ParseCommandLine(int argc, char** argv) {
  // Must be set before process(), which prints it for --version.
  QCoreApplication::setApplicationVersion(QStringLiteral(MMPLAY_VERSION));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("A small, fast desktop multimedia player."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption noSandbox(QStringLiteral("no-sandbox"), QStringLiteral("Run without the kernel sandbox."));
  const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Say what the sandbox could apply and what the player passed over."));
  const QCommandLineOption noRemember(QStringLiteral("no-remember"),
                                      QStringLiteral("Keep no film's place, and read none."));
  parser.addOption(noSandbox);
  parser.addOption(verbose);
  parser.addOption(noRemember);
  parser.addPositionalArgument(QStringLiteral("path"),
                               QStringLiteral("A file to play, or a directory to start in."),
                               QStringLiteral("[FILE|DIR]"));
  QStringList arguments;
  // Starts at 0 because the parser skips the first entry as the program's name; from 1, the first
  // real argument would be lost.
  for (int i = 0; i < argc; ++i) arguments << DecodeFileName(QByteArray(argv[i]));
  parser.process(arguments);  // exits for --help, --version and a wrong option
  const QStringList positional = parser.positionalArguments();
  // Two paths, as in "a.avi b.avi", end the run with status 1.
  if (positional.size() > 1) {
    std::fprintf(stderr, "%s: one file or directory at most\n", qUtf8Printable(QCoreApplication::applicationName()));
    std::exit(1);
  }
  CommandLine result;
  // The path is not checked for existence here.
  if (!positional.isEmpty()) result.path = positional.front();
  result.noSandbox = parser.isSet(noSandbox);
  result.verbose = parser.isSet(verbose);
  result.noRemember = parser.isSet(noRemember);
  return result;
}

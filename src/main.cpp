// mmplay: initialise, create the main window, run until it is closed.
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QTimer>

#include "Unit1.h"
#include "application.h"
#include "command_line.h"
#include "desktop_session.h"
#include "sandbox.h"
#include "version.h"

namespace {

// The version record, kept in the binary where `strings` and package tools find it.
[[gnu::used]] const char kVersionRecord[] =
    "mmplay FileVersion=" MMPLAY_FILE_VERSION " ProductVersion=" MMPLAY_PRODUCT_VERSION;

// Qt aborts without a display; say what is wrong and how to go on instead.
bool haveDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
  if (!haveDisplay()) {
    {
      const QCoreApplication plain(argc, argv);
      ParseCommandLine(argc, argv);  // --help and --version answer without a display
    }
    std::fprintf(stderr,
                 "mmplay: no graphical session (DISPLAY and WAYLAND_DISPLAY are unset); "
                 "start it from a desktop session, or under a virtual X server: xvfb-run -a mmplay\n");
    return 1;
  }
  TApplication app(argc, argv);
  const CommandLine options = ParseCommandLine(argc, argv);
  app.Initialize();
  app.CreateForm(Form1);
  desktop::Attach(Form1->MediaPlayer1->Port());
  // Font configuration may write its cache; from here on nothing is written,
  // and a file named from outside is opened only once the loop runs.
  QFontDatabase::families();
  sandbox::applyFor(sandbox::settingsFrom(options.noSandbox, options.verbose));
  if (!options.path.isEmpty()) QTimer::singleShot(0, Form1, [&] { Form1->OpenFromOutside(options.path); });
  return app.Run();
}

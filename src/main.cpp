// mmplay: initialise, create the main window, run until it is closed.
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QFontDatabase>

#include "Unit1.h"
#include "application.h"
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
    std::fprintf(stderr,
                 "mmplay: no graphical session (DISPLAY and WAYLAND_DISPLAY are unset); "
                 "start it from a desktop session, or under a virtual X server: xvfb-run -a mmplay\n");
    return 1;
  }
  TApplication app(argc, argv);
  QCoreApplication::setApplicationVersion(QStringLiteral(MMPLAY_VERSION));
  app.Initialize();
  app.CreateForm(Form1);
  // Font configuration may write its cache; from here on nothing is written.
  QFontDatabase::families();
  sandbox::applyFor(sandbox::settingsFrom(argc, argv));
  return app.Run();
}

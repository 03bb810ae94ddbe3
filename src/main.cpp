// mmplay: initialise, create the main window, run until it is closed.
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTimer>

#include "Unit1.h"
#include "application.h"
#include "clean_end.h"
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
  // Reading the font configuration and its caches takes as long as the rest
  // of the form; done meanwhile, the form's first font finds it ready.
  std::thread fontConfiguration([] { FcInit(); });
  desktop::KeepOffTheBusWithoutOne();
  // The desktop entry's name: the Wayland app id, so docks tie the window to its entry.
  QGuiApplication::setDesktopFileName(QStringLiteral(MMPLAY_DESKTOP_ID));
  TApplication app(argc, argv);
  const CommandLine options = ParseCommandLine(argc, argv);
  // The layer says under it what it passed over (a subtitle file it could not read).
  if (options.verbose) qputenv("MMPLAY_VERBOSE", "1");
  app.Initialize();
  EndOnSignals();
  // Before the bus's threads: it looks through the descriptors they make.
  sandbox::Settings sandboxing = sandbox::settingsFrom(options.noSandbox, options.verbose);
  // The two places written in once started, made now: the sandbox grants
  // only directories that exist.
  const desktop::WritePlaces writes = desktop::MakeWritePlaces(!options.noRemember);
  sandboxing.writes = {QFile::encodeName(writes.state).toStdString(), QFile::encodeName(writes.pictures).toStdString()};
  // The bus is joined while the form is built, and before the sandbox, which
  // refuses the abstract sockets session buses listen on.
  std::future<QDBusConnection> joining = std::async(std::launch::async, desktop::SessionBus);
  app.CreateForm(Form1);
  EndOnLostDisplay([] {
    desktop::Detach(Form1->MediaPlayer1->Port());
    Form1->MediaPlayer1->Close();
  });
  const QDBusConnection bus = joining.get();
  // Font configuration may write its cache; from here on nothing is written
  // but the kept places and the screenshots, and a file named from outside
  // is opened only once the loop runs.
  fontConfiguration.join();
  QFontDatabase::families();
  sandbox::applyFor(sandboxing);
  if (!options.path.isEmpty()) QTimer::singleShot(0, Form1, [&] { Form1->OpenFromOutside(options.path); });
  // The desktop's services (MPRIS and its name on the bus) once the window is
  // on the screen: the loop's first pass sends the window to the display
  // after its timers, so the second pass comes after it.
  QTimer::singleShot(0, Form1, [&bus, &writes] {
    QTimer::singleShot(0, Form1, [&bus, &writes] { desktop::Attach(Form1->MediaPlayer1->Port(), bus, writes); });
  });
  return app.Run();
}

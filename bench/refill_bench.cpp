// The file list refilling a large directory when the filter changes, on the
// real main window: from choosing the AVI entry to the list reporting its
// items in place, and the longest the event loop went without running a 1 ms
// heartbeat meanwhile (the settling after the fill counted too: the view lays
// out and paints its rows after it).
//
//   QT_QPA_PLATFORM=offscreen bench/refill_bench DIRECTORY
//
// Prints "refill_ms N", "stall_ms N" and "files N", one a line. One refill a
// process, a plain main: bench/peers.py runs it once per run.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Unit1.h"

namespace {

constexpr int kAvi = 0;   // entry order of the form's filter
constexpr int kWave = 1;
constexpr int kSettleMs = 100;
constexpr int kTimeoutMs = 120000;

// Runs the loop until the file list says it is filled, or gives up.
bool waitFilled(TFileListBox* list) {
  if (!list->Filling()) return true;
  QEventLoop loop;
  QObject::connect(list, &TFileListBox::OnFilled, &loop, &QEventLoop::quit);
  QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return !list->Filling();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: refill_bench DIRECTORY\n");
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The form's lists start on the working directory, as the player's do.
  if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "refill_bench: cannot enter %s\n", argv[1]);
    return 2;
  }
  TForm1 form;
  form.show();
  TFileListBox* list = form.FileListBox1;
  TFilterComboBox* filter = form.FilterComboBox1;
  // Stand on another filter first, so that choosing AVI is a change.
  if (!waitFilled(list)) return 1;
  filter->setCurrentIndex(kWave);
  if (!waitFilled(list)) return 1;
  QCoreApplication::processEvents();

  QElapsedTimer clock;
  qint64 lastTick = -1, longestGap = 0, chosenAt = -1, filledAt = -1;
  QEventLoop loop;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  heartbeat.setInterval(1);
  QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (lastTick >= 0 && chosenAt >= 0) longestGap = std::max(longestGap, now - lastTick);
    lastTick = now;
    if (filledAt >= 0 && now - filledAt > kSettleMs * 1000000LL) loop.quit();
  });
  QObject::connect(list, &TFileListBox::OnFilled, &loop, [&] {
    if (filledAt < 0) filledAt = clock.nsecsElapsed();
  });
  // From inside the loop, after a few ticks: the choice's own work on the UI
  // thread shows as a gap between two ticks.
  QTimer::singleShot(20, &loop, [&] {
    chosenAt = clock.nsecsElapsed();
    lastTick = chosenAt;
    filter->setCurrentIndex(kAvi);
    if (!list->Filling() && filledAt < 0) filledAt = clock.nsecsElapsed();
  });
  QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
  clock.start();
  heartbeat.start();
  loop.exec();
  if (filledAt < 0) {
    std::fprintf(stderr, "refill_bench: the list was not filled in %d s\n", kTimeoutMs / 1000);
    return 1;
  }
  std::printf("refill_ms %.3f\nstall_ms %.3f\nfiles %d\n", (filledAt - chosenAt) / 1e6, longestGap / 1e6,
              list->count());
  return 0;
}

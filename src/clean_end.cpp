#include "clean_end.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>
#include <csignal>
#include <utility>

namespace {

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t ending = 0;

void onSignal(int number) {
  if (ending) _exit(128 + number);  // the first one's end is stuck: the user means it
  ending = number;
  const auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

std::function<void()> releaseAtLoss;
QtMessageHandler earlierHandler = nullptr;

bool displayLost() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  return connection && xcb_connection_has_error(connection);
}

// Qt says the connection broke just before it calls exit(1), on both of its
// paths (its own event reading and Xlib's I/O error handler); what it says
// passes here first.
void watchForLoss(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  earlierHandler(type, context, text);  // Qt's default when none was set
  static bool releasing = false;
  if (releasing || !qApp || QThread::currentThread() != qApp->thread() || !displayLost()) return;
  releasing = true;
  if (releaseAtLoss) releaseAtLoss();
  _exit(1);
}

}  // namespace

void EndOnSignals() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    unsigned char number = 0;
    if (read(signalPipe[0], &number, 1) == 1) QCoreApplication::exit(128 + number);
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

void EndOnLostDisplay(std::function<void()> release) {
  releaseAtLoss = std::move(release);
  earlierHandler = qInstallMessageHandler(watchForLoss);
}

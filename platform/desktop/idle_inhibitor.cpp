#include "idle_inhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "player_port.h"

namespace {

QDBusMessage screenSaverCall(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                        QStringLiteral("/org/freedesktop/ScreenSaver"),
                                        QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

// Hands back the cookie that an Inhibit call answered with, if it did.
void unInhibit(QDBusConnection bus, const QDBusPendingCall& inhibit) {
  const QDBusPendingReply<uint> reply = inhibit;
  if (reply.isError()) return;
  QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
  call << reply.value();
  bus.send(call);
}

}  // namespace

IdleInhibitor::IdleInhibitor(TPlayerPort* player, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), player_(player), bus_(bus) {
  if (!bus_.isConnected() || !player) return;
  connect(player, &TPlayerPort::StateChanged, this, &IdleInhibitor::update);
  update();
}

IdleInhibitor::~IdleInhibitor() {
  wanted_ = false;
  release();
  if (!asking_) return;
  // The cookie on its way is handed back when it comes, by the application.
  if (pending_.isFinished()) {
    unInhibit(bus_, pending_);
    return;
  }
  auto* late = new QDBusPendingCallWatcher(pending_, QCoreApplication::instance());
  connect(late, &QDBusPendingCallWatcher::finished, late, [bus = bus_](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    unInhibit(bus, *done);
  });
}

bool IdleInhibitor::Wanted(const TPlayerPort& player) {
  return player.ShowsPicture() && player.Mode() == mci::Mode::Playing;
}

void IdleInhibitor::update() {
  wanted_ = player_ && Wanted(*player_);
  if (!wanted_) {
    release();
    return;
  }
  if (cookie_ || asking_ || unanswered_) return;
  asking_ = true;
  QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
  call << QStringLiteral("mmplay") << QStringLiteral("Playing a video");
  pending_ = bus_.asyncCall(call);
  auto* watcher = new QDBusPendingCallWatcher(pending_, this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    asking_ = false;
    const QDBusPendingReply<uint> reply = *done;
    if (reply.isError()) {
      unanswered_ = true;
      return;
    }
    cookie_ = reply.value();
    if (!wanted_) release();
  });
}

void IdleInhibitor::release() {
  if (!cookie_) return;
  QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
  call << *cookie_;
  cookie_.reset();
  bus_.send(call);
}

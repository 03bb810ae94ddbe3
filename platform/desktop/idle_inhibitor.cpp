#include "idle_inhibitor.h"

#include <QApplication>
#include <QDBusPendingCallWatcher>
#include <QEvent>
#include <algorithm>
#include <QWidget>

#include "player_port.h"

namespace {

const QString kApp = QStringLiteral("mmplay");
const QString kReason = QStringLiteral("Playing a video");
// Long enough for a service that answers at all, short enough not to hold up the exit.
constexpr int kReleaseAtExitMs = 500;

// The device's own picture window, as the layer marks it.
bool isPictureWindow(const QObject* object) {
  return object->isWidgetType() && static_cast<const QWidget*>(object)->isWindow() &&
         object->property(mci::kPictureWindowProperty).toBool();
}

bool pictureWindowShown() {
  const QWidgetList windows = QApplication::topLevelWidgets();
  return std::any_of(windows.begin(), windows.end(), [](const QWidget* w) { return isPictureWindow(w) && w->isVisible(); });
}

}  // namespace

IdleInhibitor::IdleInhibitor(TPlayerPort* player, const QDBusConnection& bus, QObject* parent,
                             std::span<const desktop::IdleService> services)
    : QObject(parent), player_(player), bus_(bus), services_(services) {
  if (!bus_.isConnected()) service_ = services_.size();
  if (!player) return;
  connect(player, &TPlayerPort::StateChanged, this, &IdleInhibitor::update);
  // The user may close the picture's window while it plays on.
  qApp->installEventFilter(this);
  update();
}

IdleInhibitor::~IdleInhibitor() {
  wanted_ = false;
  x11_.suspend(false);
  if (!held_.isValid() && !asking_) return;
  const desktop::IdleService& service = services_[service_];  // the one that holds, or is asked
  if (held_.isValid()) bus_.call(service.release(held_), QDBus::Block, kReleaseAtExitMs);
  if (!asking_) return;
  // A hold that came already is handed back now; one still on its way, when
  // it comes, by the application.
  auto giveBack = [bus = bus_, service](const QDBusPendingCall& done) {
    const QVariant held = done.isError() ? QVariant() : service.held(done.reply());
    if (held.isValid()) QDBusConnection(bus).send(service.release(held));
  };
  if (pending_.isFinished()) {
    giveBack(pending_);
    return;
  }
  auto* late = new QDBusPendingCallWatcher(pending_, QCoreApplication::instance());
  connect(late, &QDBusPendingCallWatcher::finished, late, [giveBack](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    giveBack(*done);
  });
}

bool IdleInhibitor::Wanted(const TPlayerPort& player) {
  return player.ShowsPicture() && player.Mode() == mci::Mode::Playing;
}

bool IdleInhibitor::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Show || type == QEvent::Hide) && isPictureWindow(watched))
    QMetaObject::invokeMethod(this, &IdleInhibitor::update, Qt::QueuedConnection);
  return false;
}

void IdleInhibitor::update() {
  const bool was = wanted_;
  wanted_ = player_ && Wanted(*player_) && pictureWindowShown();
  // A pause may have let the screen blank: the picture going on wakes it.
  if (wanted_ && !was) wake();
  x11_.suspend(wanted_);
  if (!wanted_) {
    release();
    return;
  }
  if (!held_.isValid() && !asking_) ask();
}

void IdleInhibitor::wake() {
  x11_.reset();
  if (!bus_.isConnected()) return;
  for (const desktop::IdleService& service : services_)
    if (service.wake) bus_.send(service.wake());  // no answer wanted: one that is not there says so unheard
}

void IdleInhibitor::ask() {
  if (service_ >= services_.size()) return;
  asking_ = true;
  pending_ = bus_.asyncCall(services_[service_].inhibit(kApp, kReason));
  auto* watcher = new QDBusPendingCallWatcher(pending_, this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    asking_ = false;
    answered(done->reply());
  });
}

void IdleInhibitor::answered(const QDBusMessage& reply) {
  const QVariant held = reply.type() == QDBusMessage::ReplyMessage ? services_[service_].held(reply) : QVariant();
  if (!held.isValid()) {
    ++service_;  // not served here: the next one, for this hold and every later one
    if (wanted_) ask();
    return;
  }
  held_ = held;
  if (!wanted_) release();
}

void IdleInhibitor::release() {
  if (!held_.isValid()) return;
  bus_.send(services_[service_].release(held_));
  held_.clear();
}

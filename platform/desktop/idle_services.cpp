#include "idle_services.h"

#include <QDBusObjectPath>
#include <array>

namespace desktop {
namespace {

constexpr uint kIdle = 8;  // the idle flag of both the portal's and GNOME's Inhibit

QDBusMessage portalInhibit(const QString&, const QString& reason) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
  // No parent window: the picture's window has no exported handle to give.
  call << QString() << kIdle << QVariantMap{{QStringLiteral("reason"), reason}};
  return call;
}
QVariant portalHeld(const QDBusMessage& reply) {
  if (reply.arguments().isEmpty()) return {};
  const QDBusObjectPath handle = reply.arguments().front().value<QDBusObjectPath>();
  return handle.path().isEmpty() ? QVariant() : QVariant::fromValue(handle);
}
QDBusMessage portalRelease(const QVariant& held) {
  // The hold lasts as long as its request; closing the request ends it.
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                        held.value<QDBusObjectPath>().path(),
                                        QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
}

QVariant cookie(const QDBusMessage& reply) {
  if (reply.arguments().isEmpty()) return {};
  bool ok = false;
  const uint value = reply.arguments().front().toUInt(&ok);
  return ok ? QVariant(value) : QVariant();
}

QDBusMessage gnomeCall(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.gnome.SessionManager"),
                                        QStringLiteral("/org/gnome/SessionManager"),
                                        QStringLiteral("org.gnome.SessionManager"), method);
}
QDBusMessage gnomeInhibit(const QString& app, const QString& reason) {
  QDBusMessage call = gnomeCall(QStringLiteral("Inhibit"));
  call << app << uint{0} << reason << kIdle;
  return call;
}
QDBusMessage gnomeRelease(const QVariant& held) {
  QDBusMessage call = gnomeCall(QStringLiteral("Uninhibit"));
  call << held.toUInt();
  return call;
}
// Where GNOME's session manager holds the hold, GNOME's screen saver blanks.
QDBusMessage gnomeWake() {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.ScreenSaver"),
                                                     QStringLiteral("/org/gnome/ScreenSaver"),
                                                     QStringLiteral("org.gnome.ScreenSaver"),
                                                     QStringLiteral("SimulateUserActivity"));
  call.setAutoStartService(false);  // a screen saver that does not run has no screen blanked
  return call;
}

QDBusMessage screenSaverCall(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                        QStringLiteral("/org/freedesktop/ScreenSaver"),
                                        QStringLiteral("org.freedesktop.ScreenSaver"), method);
}
QDBusMessage screenSaverInhibit(const QString& app, const QString& reason) {
  QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
  call << app << reason;
  return call;
}
QDBusMessage screenSaverRelease(const QVariant& held) {
  QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
  call << held.toUInt();
  return call;
}
QDBusMessage screenSaverWake() {
  QDBusMessage call = screenSaverCall(QStringLiteral("SimulateUserActivity"));
  call.setAutoStartService(false);
  return call;
}

constexpr std::array kServices{
    // The portal has no call for activity: GNOME's and the freedesktop screen savers wake.
    IdleService{"portal", portalInhibit, portalHeld, portalRelease, nullptr},
    IdleService{"gnome-session", gnomeInhibit, cookie, gnomeRelease, gnomeWake},
    IdleService{"screensaver", screenSaverInhibit, cookie, screenSaverRelease, screenSaverWake},
};

}  // namespace

std::span<const IdleService> IdleServices() { return kServices; }

}  // namespace desktop

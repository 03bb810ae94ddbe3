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

// The services whose hold is a cookie differ only in these.
struct CookieService {
  const char* bus;  // its well-known name, also its interface's
  const char* path;
  const char* release;  // the method that takes the cookie back
  bool idleFlags;       // Inhibit(app, window, reason, flags) rather than Inhibit(app, reason)
};
constexpr CookieService kGnome{"org.gnome.SessionManager", "/org/gnome/SessionManager", "Uninhibit", true};
constexpr CookieService kScreenSaver{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "UnInhibit",
                                     false};

QDBusMessage cookieCall(const CookieService& service, const char* method) {
  const QString bus = QString::fromLatin1(service.bus);
  return QDBusMessage::createMethodCall(bus, QString::fromLatin1(service.path), bus, QString::fromLatin1(method));
}
template <const CookieService& S>
QDBusMessage cookieInhibit(const QString& app, const QString& reason) {
  QDBusMessage call = cookieCall(S, "Inhibit");
  if (S.idleFlags)
    call << app << uint{0} << reason << kIdle;  // no window: the picture's has no id to give
  else
    call << app << reason;
  return call;
}
template <const CookieService& S>
QDBusMessage cookieRelease(const QVariant& held) {
  QDBusMessage call = cookieCall(S, S.release);
  call << held.toUInt();
  return call;
}

constexpr std::array kServices{
    IdleService{"portal", portalInhibit, portalHeld, portalRelease},
    IdleService{"gnome-session", cookieInhibit<kGnome>, cookie, cookieRelease<kGnome>},
    IdleService{"screensaver", cookieInhibit<kScreenSaver>, cookie, cookieRelease<kScreenSaver>},
};

}  // namespace

std::span<const IdleService> IdleServices() { return kServices; }

}  // namespace desktop

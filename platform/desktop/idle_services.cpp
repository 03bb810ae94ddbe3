#include "idle_services.h"

#include <QDBusObjectPath>
#include <array>

namespace desktop {
namespace {

constexpr uint kIdle = 8;  // the idle flag of both the portal's and GNOME's Inhibit

// The application's name is ignored because the portal's call has no argument for it. kIdle must
// stay a uint, since argument types form the D-Bus signature.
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
  // An empty path, which a reply of another type also yields, names no request that could be
  // closed later.
  return handle.path().isEmpty() ? QVariant() : QVariant::fromValue(handle);
}
QDBusMessage portalRelease(const QVariant& held) {
  // The hold lasts as long as its request; closing the request ends it.
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                        held.value<QDBusObjectPath>().path(),
                                        QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
}

// Shared by the two services that answer with a number. A cookie of 0 is still a hold, because
// QVariant(0u) is valid; only a missing or non-numeric argument gives none.
QVariant cookie(const QDBusMessage& reply) {
  if (reply.arguments().isEmpty()) return {};
  bool ok = false;
  const uint value = reply.arguments().front().toUInt(&ok);
  return ok ? QVariant(value) : QVariant();
}

// The services whose hold is a cookie differ only in these.
struct CookieService {
  const char* bus;  // its well-known name, also its interface's (so too wakeBus)
  const char* path;
  const char* release;  // the method that takes the cookie back
  bool idleFlags;       // Inhibit(app, window, reason, flags) rather than Inhibit(app, reason)
  // Where the user's activity is told, SimulateUserActivity: the screen saver
  // that blanks where this service holds.
  const char* wakeBus;
  const char* wakePath;
};
constexpr CookieService kGnome{"org.gnome.SessionManager", "/org/gnome/SessionManager", "Uninhibit", true,
                               "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"};
constexpr CookieService kScreenSaver{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "UnInhibit",
                                     false, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"};

// A call of the interface named as its service is.
QDBusMessage methodCall(const char* bus, const char* path, const char* method) {
  const QString name = QString::fromLatin1(bus);
  return QDBusMessage::createMethodCall(name, QString::fromLatin1(path), name, QString::fromLatin1(method));
}
template <const CookieService& S>
QDBusMessage cookieInhibit(const QString& app, const QString& reason) {
  QDBusMessage call = methodCall(S.bus, S.path, "Inhibit");
  if (S.idleFlags)
    call << app << uint{0} << reason << kIdle;  // no window: the picture's has no id to give
  else
    call << app << reason;
  return call;
}
template <const CookieService& S>
QDBusMessage cookieRelease(const QVariant& held) {
  QDBusMessage call = methodCall(S.bus, S.path, S.release);
  call << held.toUInt();
  return call;
}
template <const CookieService& S>
QDBusMessage cookieWake() {
  QDBusMessage wake = methodCall(S.wakeBus, S.wakePath, "SimulateUserActivity");
  wake.setAutoStartService(false);  // a screen saver that does not run has no screen blanked
  return wake;
}

constexpr std::array kServices{
    // The portal has no call for activity: GNOME's and the freedesktop screen savers wake.
    IdleService{"portal", portalInhibit, portalHeld, portalRelease, nullptr},
    IdleService{"gnome-session", cookieInhibit<kGnome>, cookie, cookieRelease<kGnome>, cookieWake<kGnome>},
    IdleService{"screensaver", cookieInhibit<kScreenSaver>, cookie, cookieRelease<kScreenSaver>,
                cookieWake<kScreenSaver>},
};

}  // namespace

// The span refers to a static array, so it stays valid for the whole run.
std::span<const IdleService> IdleServices() { return kServices; }

}  // namespace desktop

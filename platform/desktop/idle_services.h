// The desktop services that hold off the screen saver, in the order they are
// asked: the desktop portal (sandboxed and GNOME desktops), GNOME's session
// manager, and the freedesktop screen saver (KDE, Xfce, LXQt and the rest).
// Each entry makes its Inhibit call and its release; the first that answers
// is the one used from then on. Play going on wakes the screen through every
// entry that can.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>
#include <span>

namespace desktop {

struct IdleService {
  const char* name;
  // The call that asks for the hold, as application `app` giving `reason`.
  QDBusMessage (*inhibit)(const QString& app, const QString& reason);
  // The hold from the call's reply (a cookie or a request's path); invalid if none.
  QVariant (*held)(const QDBusMessage& reply);
  // The call that gives the hold back.
  QDBusMessage (*release)(const QVariant& held);
  // The call that counts as the user's activity, waking a blanked screen;
  // null where the service has none. Sent to every service that has one.
  QDBusMessage (*wake)();
};

std::span<const IdleService> IdleServices();

}  // namespace desktop

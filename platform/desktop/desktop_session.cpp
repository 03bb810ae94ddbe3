#include "desktop_session.h"

#include <QFileInfo>
#include <QWidget>

#include "idle_inhibitor.h"
#include "media_keys.h"
#include "mpris_service.h"
#include "picture_keys.h"
#include "player_port.h"

namespace desktop {

QDBusConnection SessionBus() {
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  // Without either, libdbus would try to launch a bus of its own.
  const bool some = address.isEmpty() ? !runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime + "/bus"))
                                      : !address.startsWith("disabled:");
  if (!some) return QDBusConnection(QString());
  return QDBusConnection::sessionBus();
}

void Attach(TPlayerPort* player, const QDBusConnection& bus) {
  QWidget* window = player->Window();
  new MediaKeys(player, window);
  new PictureKeys(player, window);
  new MprisService(player, bus, window);
  new IdleInhibitor(player, bus, window);
}

}  // namespace desktop

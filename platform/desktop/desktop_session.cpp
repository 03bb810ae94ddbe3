#include "desktop_session.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

#include "idle_inhibitor.h"
#include "kept_places.h"
#include "mpris_service.h"
#include "place_keeper.h"
#include "player_input.h"
#include "player_port.h"

namespace desktop {

bool HaveSessionBus() {
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!address.isEmpty()) return !address.startsWith(kNoBus);
  return !runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime + "/bus"));
}

void KeepOffTheBusWithoutOne() {
  // Without either, libdbus would launch a bus of its own (dbus-launch
  // --autolaunch) for the first connection, Qt's accessibility bridge's
  // included, and leave it running after the player has gone. An address it
  // cannot use makes every connection fail at once instead.
  if (!HaveSessionBus()) qputenv("DBUS_SESSION_BUS_ADDRESS", kNoBus);
}

QDBusConnection SessionBus() {
  if (!HaveSessionBus()) return QDBusConnection(QString());
  return QDBusConnection::sessionBus();
}

WritePlaces MakeWritePlaces(bool remember) {
  WritePlaces places;
  const auto made = [](const QString& dir) { return QDir().mkpath(dir) ? dir : QString(); };
  if (remember) places.state = made(KeptPlaces::DefaultDirectory());
  // The user's pictures folder (user-dirs.dirs' XDG_PICTURES_DIR), else ~/Pictures.
  places.pictures = made(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
  return places;
}

void Attach(TPlayerPort* player, const QDBusConnection& bus, const WritePlaces& writes) {
  QWidget* window = player->Window();
  auto* input = new PlayerInput(player, window);
  input->State().pictures = writes.pictures;
  auto* keeper = new PlaceKeeper(player, writes.state, input->State(), window);
  QObject::connect(input, &PlayerInput::PictureClosed, keeper, &PlaceKeeper::KeepNow);
  new MprisService(player, bus, window);
  new IdleInhibitor(player, bus, window);
}

void Detach(TPlayerPort* player) {
  QWidget* window = player->Window();
  qDeleteAll(window->findChildren<IdleInhibitor*>(Qt::FindDirectChildrenOnly));
  qDeleteAll(window->findChildren<MprisService*>(Qt::FindDirectChildrenOnly));
}

}  // namespace desktop

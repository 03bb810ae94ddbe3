/*
 * Links the player's opening and closing to a store of places keyed by file identity. When a film
 * closes or the application quits, its position is stored or erased; when one opens, a stored
 * place becomes a timed offer in the shared KeyState. Both paths clear the old offer first, so one
 * film's place is never offered for another.
 */
#include "place_keeper.h"

#include <QCoreApplication>

#include "player_port.h"

namespace desktop {

// Fractions of a second are cut off: 3,723,900,000 gives 3723 seconds, shown as 1:02:03.
QString ClockTime(std::int64_t microseconds) {
  const std::int64_t seconds = microseconds / 1'000'000;
  const auto two = [](std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  if (seconds < 3600) return QStringLiteral("%1:%2").arg(seconds / 60).arg(two(seconds % 60));
  return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(two(seconds / 60 % 60), two(seconds % 60));
}

PlaceKeeper::PlaceKeeper(TPlayerPort* player, const QString& directory, KeyState& keys, QObject* parent)
    : QObject(parent), player_(player), places_(directory), keys_(keys) {
  connect(player, &TPlayerPort::Closing, this, &PlaceKeeper::KeepNow);
  connect(player, &TPlayerPort::Opened, this, &PlaceKeeper::opened);
  // The run's end closes the film with the window, when nothing hears of it any more.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &PlaceKeeper::KeepNow);
  // A file named on the command line opens before the desktop's services are attached.
  if (player->IsOpen()) opened();
}

void PlaceKeeper::KeepNow() {
  keys_.offer.reset();
  if (!player_ || !player_->HasPicture()) return;
  const std::optional<FileIdentity> file = IdentityOf(player_->FileName());
  const std::optional<std::int64_t> length = player_->LengthMicroseconds();
  const std::optional<std::int64_t> at = player_->PositionMicroseconds();
  // An unknown identity, length or position leaves an earlier stored place untouched.
  if (!file || !length || !at) return;
  // A film of 6000 seconds has its limit at 6000 / 20 * 19 = 5700, so 94:59 is kept and 95:00
  // erases the place.
  const bool worthKeeping = *length > kShortestUs && *at > kFirstMinuteUs && *at < *length / 20 * 19;
  if (worthKeeping) places_.Keep(*file, *at);
  else places_.Forget(*file);
}

void PlaceKeeper::opened() {
  keys_.offer.reset();
  if (!player_ || !player_->ShowsPicture()) return;
  const std::optional<FileIdentity> file = IdentityOf(player_->FileName());
  if (!file) return;
  const std::optional<std::int64_t> at = places_.Find(*file);
  if (!at) return;
  // The deadline and the message share one duration, so the offer lapses as its text goes.
  keys_.offer = KeyState::Offer{*at, QDeadlineTimer(kOfferMs)};
  player_->ShowMessage(QStringLiteral("Go on from %1: press Enter").arg(ClockTime(*at)), kOfferMs);
}

}  // namespace desktop

// Where a film was left, kept when it is closed and offered when it is
// opened again: a film longer than five minutes, left after its first
// minute and before its last twentieth, keeps its place; played to its end
// or from its start, its place goes. Opened again, the picture's window says
// "Go on from 41:03: press Enter" for five seconds; Enter goes there, and
// anything else lets it play from the start as a double-click does. Sound
// alone keeps nothing: there is no window to offer it in.
//
// Threads: the user-interface thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "kept_places.h"
#include "key_table.h"

class TPlayerPort;

namespace desktop {

class PlaceKeeper : public QObject {
  Q_OBJECT

 public:
  static constexpr std::int64_t kShortestUs = 5LL * 60 * 1'000'000;
  static constexpr std::int64_t kFirstMinuteUs = 60'000'000;
  static constexpr int kOfferMs = 5000;

  // Kept in `directory` (empty: nothing kept, nothing read); the offer is
  // left in `keys` for the key that takes it.
  PlaceKeeper(TPlayerPort* player, const QString& directory, KeyState& keys, QObject* parent);

  // The film's place as it stands now, kept or let go by the rule above.
  void KeepNow();

 private:
  void opened();

  QPointer<TPlayerPort> player_;
  KeptPlaces places_;
  KeyState& keys_;
};

// "41:03", or "1:02:03" past the hour.
QString ClockTime(std::int64_t microseconds);

}  // namespace desktop

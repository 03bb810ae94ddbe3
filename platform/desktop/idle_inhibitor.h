// Holds off the desktop's screen saver while a picture plays in the video
// window (not paused, not sent to a display target such as the one-pixel
// strip), through org.freedesktop.ScreenSaver on the session bus.
//
// Threads: the user-interface thread only. The calls are asynchronous, so a
// slow or missing service never holds up the window; a cookie that arrives
// after the picture stopped is handed back at once.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QObject>
#include <QPointer>
#include <optional>

class TPlayerPort;

class IdleInhibitor : public QObject {
  Q_OBJECT

 public:
  IdleInhibitor(TPlayerPort* player, const QDBusConnection& bus, QObject* parent);
  ~IdleInhibitor() override;  // releases a held cookie

  // The player shows a moving picture where the user looks at it.
  static bool Wanted(const TPlayerPort& player);
  bool Held() const { return cookie_.has_value(); }

 private:
  void update();
  void release();

  QPointer<TPlayerPort> player_;
  QDBusConnection bus_;
  bool wanted_ = false;
  bool asking_ = false;      // an Inhibit call is on its way
  QDBusPendingCall pending_ = QDBusPendingCall::fromCompletedCall(QDBusMessage());
  bool unanswered_ = false;  // the bus has no screen saver: ask no more
  std::optional<uint> cookie_;
};

// Holds off the desktop's screen saver while a picture plays in the video
// window (not paused, not sent to a display target such as the one-pixel
// strip, not closed by the user): through the first of the session bus's
// services that answers (idle_services.h), and on X11 through the X server's
// own screen saver as well, which plain X sessions have alone. The picture
// going on (after a pause) wakes a screen that blanked meanwhile, through
// every service that can and the X server's saver.
//
// Threads: the user-interface thread only. The bus's calls are asynchronous,
// so a slow or missing service never holds up the window; a hold that
// arrives after the picture stopped is handed back at once.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <span>

#include "idle_services.h"
#include "x11_screen_saver.h"

class TPlayerPort;

class IdleInhibitor : public QObject {
  Q_OBJECT

 public:
  // `services` defaults to the desktop's; tests give their own order.
  IdleInhibitor(TPlayerPort* player, const QDBusConnection& bus, QObject* parent,
                std::span<const desktop::IdleService> services = desktop::IdleServices());
  ~IdleInhibitor() override;  // gives back what is held

  // The player shows a moving picture where the user looks at it.
  static bool Wanted(const TPlayerPort& player);
  bool Held() const { return held_.isValid(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update();
  void wake();
  void ask();
  void answered(const QDBusMessage& reply);
  void release();

  QPointer<TPlayerPort> player_;
  QDBusConnection bus_;
  std::span<const desktop::IdleService> services_;
  desktop::X11ScreenSaver x11_;
  bool wanted_ = false;
  bool asking_ = false;     // an Inhibit call is on its way
  QDBusPendingCall pending_ = QDBusPendingCall::fromCompletedCall(QDBusMessage());
  std::size_t service_ = 0;  // the service asked, or that answered; past the end: none did
  QVariant held_;            // what that service gave for the hold
};

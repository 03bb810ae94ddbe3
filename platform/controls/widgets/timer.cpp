/*
 * A hidden widget that emits OnTimer repeatedly while it is enabled and its interval is positive;
 * follow applies both conditions. After a tick, resting_ may stop the timer until Wake or another
 * call of follow.
 */
#include "timer.h"

#include <QEvent>

#include "application.h"

TTimer::TTimer(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_DontShowOnScreen);
  QWidget::setVisible(false);
  timer_.setInterval(1000);
  // A coarse timer wakes the loop no more often than the interval needs.
  timer_.setTimerType(Qt::CoarseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    RunGuarded([this] { emit OnTimer(); });
    if (resting_ && resting_()) timer_.stop();
  });
  follow();
}

void TTimer::setInterval(int milliseconds) {
  timer_.setInterval(milliseconds);
  follow();
}

void TTimer::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) follow();
  QWidget::changeEvent(event);
}

void TTimer::follow() {
  if (isEnabled() && timer_.interval() > 0)
    timer_.start();
  else
    timer_.stop();
}

void TTimer::Wake() {
  // Restarting a running timer would begin its interval anew and delay the tick.
  if (!timer_.isActive()) follow();
}

// A timer placed on a form. It is a widget only so that the form definition
// can hold it; it is never shown and takes no focus. Its enabled state is the
// widget's own.
#pragma once

#include <QTimer>
#include <functional>
#include <QWidget>

class TTimer : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Interval READ Interval WRITE setInterval)

 public:
  explicit TTimer(QWidget* parent = nullptr);
  int Interval() const { return timer_.interval(); }
  void setInterval(int milliseconds);
  bool Enabled() const { return isEnabled(); }
  // For ticks that cannot change anything: after a tick at which `resting()`
  // holds, the timer stops, still enabled, until Wake() starts it anew, so
  // an idle program is not woken for them.
  void SetResting(std::function<bool()> resting) { resting_ = std::move(resting); }
  void Wake();
  // Whether ticks are coming: enabled and not resting.
  bool Ticking() const { return timer_.isActive(); }
  void setVisible(bool) override {}  // never shown

 signals:
  void OnTimer();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void follow();
  QTimer timer_;
  std::function<bool()> resting_;
};

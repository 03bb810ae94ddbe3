// A timer placed on a form. It is a widget only so that the form definition
// can hold it; it is never shown and takes no focus. Its enabled state is the
// widget's own.
#pragma once

#include <QTimer>
#include <QWidget>

class TTimer : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Interval READ Interval WRITE setInterval)

 public:
  explicit TTimer(QWidget* parent = nullptr);
  int Interval() const { return timer_.interval(); }
  void setInterval(int milliseconds);
  bool Enabled() const { return isEnabled(); }
  void setVisible(bool) override {}  // never shown

 signals:
  void OnTimer();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void follow();
  QTimer timer_;
};

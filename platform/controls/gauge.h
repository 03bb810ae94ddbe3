// A horizontal gauge from MinValue to MaxValue showing "%d%%".
#pragma once

#include <QWidget>

class TGauge : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int MinValue READ MinValue WRITE setMinValue)
  Q_PROPERTY(int MaxValue READ MaxValue WRITE setMaxValue)
  Q_PROPERTY(int Progress READ Progress WRITE setProgress)

 public:
  explicit TGauge(QWidget* parent = nullptr);
  int MinValue() const { return min_; }
  void setMinValue(int value);
  int MaxValue() const { return max_; }
  void setMaxValue(int value);
  int Progress() const { return progress_; }
  // Clamps into range; repaints only when the shown percentage changes.
  void setProgress(int value);
  int PercentDone() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int progress_ = 0;
};

// A horizontal gauge from MinValue to MaxValue: a black bar on white in a
// single-line border, with "%d%%" centred in the inverse of what lies beneath.
#pragma once

#include <QString>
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
  // Clamps into range; repaints only when the shown percentage changes,
  // since a progress tick sets it ten times a second.
  void setProgress(int value);
  // The whole percentage shown, rounded down; 0 for an empty range.
  int PercentDone() const;
  QString Text() const { return QString::asprintf("%d%%", PercentDone()); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Re-clamps the progress after a change and repaints if the shown percentage moved.
  void settle(int shownBefore);

  int min_ = 0;
  int max_ = 100;
  int progress_ = 0;
};

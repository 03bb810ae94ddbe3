/*
 * Draws progress as a whole percentage of the range between two bounds.
 */
#include "gauge.h"

#include <QPainter>
#include <algorithm>

TGauge::TGauge(QWidget* parent) : QWidget(parent) {}

void TGauge::setMinValue(int value) { min_ = value; update(); }
void TGauge::setMaxValue(int value) { max_ = value; update(); }

int TGauge::PercentDone() const {
  if (max_ <= min_) return 0;
  // The product is taken in 64 bits; 333 in a range of 0 to 1000 gives 33.
  return static_cast<int>((static_cast<long long>(progress_ - min_) * 100) / (max_ - min_));
}

void TGauge::setProgress(int value) {
  const int before = PercentDone();
  // std::clamp needs low <= high, so a reversed range pins the progress to min_.
  progress_ = std::clamp(value, min_, std::max(min_, max_));
  if (PercentDone() != before) update();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, QString::asprintf("%d%%", PercentDone()));
}

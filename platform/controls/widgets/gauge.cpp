/*
 * Paints a framed progress bar with its text in the middle. Each setter notes the old percentage,
 * stores its value and calls settle, which forces the progress into range and then repaints and
 * notifies accessibility only if the whole percentage changed.
 */
#include "gauge.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>

#include "application/accessibility.h"

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  accessibility::install();
  setAccessibleName(QStringLiteral("Played"));
}

void TGauge::setMinValue(int value) {
  const int before = PercentDone();
  min_ = value;
  settle(before);
}

void TGauge::setMaxValue(int value) {
  const int before = PercentDone();
  max_ = value;
  settle(before);
}

void TGauge::setProgress(int value) {
  const int before = PercentDone();
  progress_ = value;
  settle(before);
}

void TGauge::settle(int shownBefore) {
  // std::clamp needs ordered bounds, so a maximum below the minimum counts as the minimum: with 10
  // and 5, progress becomes 10.
  progress_ = std::clamp(progress_, min_, std::max(min_, max_));
  if (PercentDone() == shownBefore) return;
  update();
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent changed(this, progress_);
    QAccessible::updateAccessibility(&changed);
  }
}

// Rounds down: 299 in a range of 0 to 300 gives 99. An empty or reversed range gives 0 and never
// reaches the division.
int TGauge::PercentDone() const {
  if (max_ <= min_) return 0;
  // In 64 bits: the span of two ints times 100 does not fit in one.
  return static_cast<int>((static_cast<long long>(progress_) - min_) * 100 / (static_cast<long long>(max_) - min_));
}

void TGauge::paintEvent(QPaintEvent*) {
  // The bar in the text colour on the base colour: black on white by default,
  // and a dark palette's own pair under one.
  const QColor ink = palette().color(QPalette::Text);
  const QColor paper = palette().color(QPalette::Base);
  QPainter painter(this);
  painter.setPen(ink);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));

  const QRect inside = rect().adjusted(1, 1, -1, -1);
  const int filled = inside.width() * PercentDone() / 100;
  const QRect bar(inside.left(), inside.top(), filled, inside.height());
  const QRect rest(inside.left() + filled, inside.top(), inside.width() - filled, inside.height());
  painter.fillRect(bar, ink);
  painter.fillRect(rest, paper);

  const QString text = Text();
  // The text is drawn twice in one place, clipped to either side of the bar's edge, so a letter
  // across that edge changes colour there.
  painter.setClipRect(rest);
  painter.drawText(inside, Qt::AlignCenter, text);
  painter.setClipRect(bar);
  painter.setPen(paper);
  painter.drawText(inside, Qt::AlignCenter, text);
}

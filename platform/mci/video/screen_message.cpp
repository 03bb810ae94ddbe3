#include "video/screen_message.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace mci {

QImage drawScreenMessage(const QString& text, QSize frame) {
  if (text.isEmpty() || frame.isEmpty()) return {};
  // About the size the subtitles take, never too small to read in a small window.
  const int pixels = std::max(12, frame.height() / 18);
  QFont font;
  font.setPixelSize(pixels);
  font.setBold(true);
  const QFontMetricsF metrics(font);
  const double outline = std::max(2.0, pixels / 10.0);
  const int margin = std::max(4, frame.height() / 36);
  const int width = std::min(frame.width() - margin, static_cast<int>(std::ceil(metrics.horizontalAdvance(text) + 2 * outline)));
  const int height = std::min(frame.height() - margin, static_cast<int>(std::ceil(metrics.height() + 2 * outline)));
  if (width <= 0 || height <= 0) return {};
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainterPath path;
  path.addText(outline, outline + metrics.ascent(), font, text);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // A dark edge keeps white text readable on a white picture.
  painter.strokePath(path, QPen(QColor(0, 0, 0, 200), 2 * outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.fillPath(path, Qt::white);
  painter.end();
  image.setOffset(QPoint(margin, margin));
  return image;
}

}  // namespace mci

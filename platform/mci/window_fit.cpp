/*
 * Works out picture geometry: the size with square pixels, a window's place within the available
 * area, and a centred fit inside a rectangle.
 */
#include "window_fit.h"

#include <algorithm>
#include <cmath>

namespace mci {

QSize displaySize(int width, int height, int sarNum, int sarDen) {
  width = std::max(1, width);
  height = std::max(1, height);
  if (sarNum <= 0 || sarDen <= 0 || sarNum == sarDen) return {width, height};
  // 720 wide at 16:15 gives 768. Clamping comes before the cast, so an extreme ratio cannot
  // overflow int.
  const double shown = std::round(static_cast<double>(width) * sarNum / sarDen);
  return {static_cast<int>(std::clamp(shown, 1.0, 65536.0)), height};
}

QRect fitWindow(QSize picture, QRect available, QMargins frame) {
  picture = picture.expandedTo(QSize(1, 1));
  const QSize room = available.marginsRemoved(frame).size().expandedTo(QSize(1, 1));
  QSize size = picture;
  if (size.width() > room.width() || size.height() > room.height())
    size = picture.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  const QSize outer = size.grownBy(frame);
  // An outer size larger than the available area gives offset 0, which keeps the top left corner
  // inside it.
  const QPoint corner(available.left() + std::max(0, (available.width() - outer.width()) / 2),
                      available.top() + std::max(0, (available.height() - outer.height()) / 2));
  return {corner + QPoint(frame.left(), frame.top()), size};
}

QRect letterbox(QSize picture, QRect area) {
  if (picture.isEmpty() || area.isEmpty()) return area;
  // 640x480 in 1920x1080 becomes 1440x1080, 240 from the left.
  const QSize size = picture.scaled(area.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  return {area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2,
          size.width(), size.height()};
}

}  // namespace mci

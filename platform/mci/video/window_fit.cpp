#include "video/window_fit.h"

#include <algorithm>
#include <cmath>

namespace mci {

QSize displaySize(int width, int height, int sarNum, int sarDen) {
  width = std::max(1, width);
  height = std::max(1, height);
  if (sarNum <= 0 || sarDen <= 0 || sarNum == sarDen) return {width, height};
  const double shown = std::round(static_cast<double>(width) * sarNum / sarDen);
  return {static_cast<int>(std::clamp(shown, 1.0, 65536.0)), height};
}

QRect fitWindow(QSize picture, QRect available, QMargins frame, QRect avoid) {
  picture = picture.expandedTo(QSize(1, 1));
  const QSize room = available.marginsRemoved(frame).size().expandedTo(QSize(1, 1));
  QSize size = picture;
  if (size.width() > room.width() || size.height() > room.height())
    size = picture.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  const QSize outer = size.grownBy(frame);
  const QPoint far(available.right() + 1 - outer.width(), available.bottom() + 1 - outer.height());
  const QPoint candidates[] = {
      available.topLeft(), {far.x(), available.top()}, {available.left(), far.y()}, far,
      {avoid.right() + 1, avoid.top()}, {avoid.left() - outer.width(), avoid.top()},
      {avoid.left(), avoid.bottom() + 1}, {avoid.left(), avoid.top() - outer.height()}};
  QRect best;
  qint64 bestCovered = -1;
  for (const QPoint candidate : candidates) {
    // Kept on the available area; where that is smaller, its top left wins.
    const QPoint at(std::max(available.left(), std::min(candidate.x(), far.x())),
                    std::max(available.top(), std::min(candidate.y(), far.y())));
    const QRect place(at, outer);
    const QRect covered = place.intersected(avoid);
    const qint64 area = covered.isEmpty() ? 0 : static_cast<qint64>(covered.width()) * covered.height();
    if (bestCovered < 0 || area < bestCovered) {
      best = place;
      bestCovered = area;
    }
  }
  return best.marginsRemoved(frame);
}

QRect letterbox(QSize picture, QRect area) {
  if (picture.isEmpty() || area.isEmpty()) return area;
  QSize size = picture.scaled(area.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  // libswscale interpolates the colour of every pixel of an odd width, and
  // converts 4:2:0 to RGB in vector code at even sizes only, each at several
  // times the work of an even one: a large picture that is scaled anyway is
  // drawn a column narrower and a row shorter, the column and row left to
  // the bars.
  constexpr int kExactBelow = 64;
  if (size != picture && size.width() >= kExactBelow && size.width() % 2) size.rwidth() -= 1;
  if (size != picture && size.height() >= kExactBelow && size.height() % 2) size.rheight() -= 1;
  return {area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2,
          size.width(), size.height()};
}

}  // namespace mci

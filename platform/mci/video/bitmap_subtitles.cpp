/*
 * Turns paletted rectangles into premultiplied pictures and paints the ones due at a moment onto a
 * transparent image. add() converts before it takes mutex_, so a drawing thread waits only while
 * cues are closed and appended. render() holds the lock from its search for due cues to the last
 * one drawn. Cues keep the order they were added in, so later ones are painted over earlier ones.
 */
#include "video/bitmap_subtitles.h"

#include <QPainter>
#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mci {
namespace {

// A paletted rectangle as a picture; null when its data does not add up.
QImage pictureOf(const AVSubtitleRect& rect) {
  if (rect.w <= 0 || rect.h <= 0 || rect.nb_colors <= 0 || rect.nb_colors > 256 || !rect.data[0] || !rect.data[1])
    return {};
  const auto* palette = reinterpret_cast<const std::uint32_t*>(rect.data[1]);  // 0xAARRGGBB
  QImage picture(rect.w, rect.h, QImage::Format_ARGB32);
  for (int y = 0; y < rect.h; ++y) {
    const std::uint8_t* from = rect.data[0] + static_cast<std::ptrdiff_t>(y) * rect.linesize[0];
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    // An index beyond the palette becomes a transparent pixel, not a read past the table: with 4
    // colours, index 5 gives 0.
    for (int x = 0; x < rect.w; ++x) row[x] = from[x] < rect.nb_colors ? palette[from[x]] : 0;
  }
  return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

void BitmapSubtitles::add(const AVSubtitle& subtitle, std::int64_t startMs, std::int64_t endMs) {
  std::vector<Cue> added;
  for (unsigned i = 0; i < subtitle.num_rects; ++i) {
    const AVSubtitleRect* rect = subtitle.rects[i];
    if (rect->type != SUBTITLE_BITMAP) continue;
    QImage picture = pictureOf(*rect);
    if (!picture.isNull()) added.push_back({startMs, endMs, std::move(picture), QRect(rect->x, rect->y, rect->w, rect->h)});
  }
  std::lock_guard lock(mutex_);
  // Done before the new cues join, so it touches only older ones: an open cue from 1000 gets the
  // end 4000 when a subtitle starts at 4000.
  for (Cue& cue : cues_)
    if (cue.end < 0 && cue.start < startMs) cue.end = startMs;
  for (Cue& cue : added) cues_.push_back(std::move(cue));
}

QImage BitmapSubtitles::render(std::int64_t ms, QSize size) const {
  if (size.isEmpty() || canvas_.isEmpty()) return {};
  const double sx = static_cast<double>(size.width()) / canvas_.width();
  const double sy = static_cast<double>(size.height()) / canvas_.height();
  const auto placed = [&](const Cue& cue) {
    return QRectF(cue.place.x() * sx, cue.place.y() * sy, cue.place.width() * sx, cue.place.height() * sy);
  };
  // The end is exclusive: at 4000 a cue ending there is gone and one starting there shows.
  const auto due = [&](const Cue& cue) { return ms >= cue.start && (cue.end < 0 || ms < cue.end); };
  std::lock_guard lock(mutex_);
  // Only the box the pictures take, placed by its offset.
  QRect box;
  for (const Cue& cue : cues_)
    if (due(cue)) box |= placed(cue).toAlignedRect();
  box &= QRect(QPoint(0, 0), size);
  if (box.isEmpty()) return {};
  QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  image.setOffset(box.topLeft());
  QPainter painter(&image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Cues are placed in whole-frame coordinates, while the image begins at the box's corner.
  painter.translate(-box.topLeft());
  for (const Cue& cue : cues_)
    if (due(cue)) painter.drawImage(placed(cue), cue.picture);
  return image;
}

}  // namespace mci

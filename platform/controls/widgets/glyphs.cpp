/*
 * Paints the folder and drive icons in code. FolderGlyph and DriveGlyph each pass a drawing
 * function to glyph, which sets up a transparent pixmap and a painter, runs the function and wraps
 * the result in an icon. Nothing is cached, so each call paints anew.
 */
#include "widgets/glyphs.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>

namespace {

constexpr int kSize = 16;
const QColor kOutline(40, 40, 40);

template <typename Draw>
QIcon glyph(Draw draw) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(kOutline);
  draw(p);
  // The painter must let go of the pixmap before the icon takes it.
  p.end();
  return QIcon(pixmap);
}

// A drive's case, with its light on the right.
void driveCase(QPainter& p, int top) {
  p.setBrush(QColor(190, 190, 190));
  // A one-pixel outline adds a pixel to each dimension: this covers x 1 to 14 and six rows from
  // top.
  p.drawRect(1, top, 13, 5);
  p.setPen(QColor(120, 120, 120));
  p.drawLine(3, top + 3, 8, top + 3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 190, 60));
  p.drawRect(11, top + 2, 2, 2);
  // Put back for the caller: the network drive draws its cable with this pen.
  p.setPen(kOutline);
}

}  // namespace

QIcon FolderGlyph(bool open) {
  return glyph([open](QPainter& p) {
    p.setBrush(QColor(200, 150, 40));
    p.drawRect(1, 3, 5, 2);   // the tab
    // Drawn after the tab, it covers rows 4 and 5 and leaves only the tab's top row showing.
    p.drawRect(1, 4, 13, 9);  // the back
    if (open) {
      p.setBrush(QColor(250, 215, 110));
      p.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 13), QPoint(1, 13)}));
    } else {
      p.setPen(QColor(250, 215, 110));
      p.drawLine(2, 6, 13, 6);
    }
  });
}

QIcon DriveGlyph(DriveKind kind) {
  switch (kind) {
    case DriveKind::Removable:  // a diskette: shutter above, label below
      return glyph([](QPainter& p) {
        p.setBrush(QColor(40, 70, 150));
        p.drawRect(1, 1, 13, 13);
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(5, 1, 5, 4);
        p.setBrush(Qt::white);
        p.drawRect(3, 8, 9, 6);
      });
    case DriveKind::Optical:  // a disc with its hole
      return glyph([](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(210, 215, 225));
        // Centred on (8, 8), as is the hole below.
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setBrush(QColor(240, 240, 240));
        p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
      });
    case DriveKind::Network:  // a drive on a cable
      return glyph([](QPainter& p) {
        driveCase(p, 2);
        p.drawLine(7, 8, 7, 12);
        p.drawLine(2, 13, 13, 13);
      });
    case DriveKind::Ram:  // a chip with its pins
      return glyph([](QPainter& p) {
        p.setBrush(QColor(30, 110, 60));
        p.drawRect(1, 4, 13, 7);
        p.setBrush(QColor(200, 170, 60));
        // Pins at x = 2, 5, 8 and 11.
        for (int x = 2; x < 14; x += 3) p.drawRect(x, 12, 1, 2);
        p.setBrush(QColor(20, 20, 20));
        p.drawRect(3, 6, 3, 3);
        p.drawRect(9, 6, 3, 3);
      });
    case DriveKind::Fixed:
      break;
  }
  // Fixed drives come here, as would a value outside the enumeration.
  return glyph([](QPainter& p) { driveCase(p, 5); });
}

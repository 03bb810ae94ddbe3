/*
 * Turns TColor values into Qt colours and sets them on widgets, and sizes fonts in pixels. System
 * colours are read from the application palette at the call, so a colour already set does not
 * follow a later palette change.
 */
#include "graphics.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace Graphics {

QColor toQColor(TColor color) {
  const QPalette palette = QApplication::palette();
  switch (color) {
    case clBtnFace: return palette.color(QPalette::Button);
    case clWindow: return palette.color(QPalette::Base);
    case clWindowText: return palette.color(QPalette::WindowText);
    case clBlack: return Qt::black;
    case clWhite: return Qt::white;
    case clBlue: return Qt::blue;
    case clRed: return Qt::red;
    case clGray: return Qt::gray;
  }
  // Values outside the list come out black.
  return Qt::black;
}

void setPaletteColor(QWidget& widget, QPalette::ColorRole role, TColor color) {
  QPalette p = widget.palette();
  p.setColor(role, toQColor(color));
  widget.setPalette(p);
}

QFont withPixelHeight(QFont font, int pixels) {
  // Zero or less keeps the font's own size, since Qt accepts only positive pixel sizes.
  if (pixels > 0) font.setPixelSize(pixels);
  return font;
}

}  // namespace Graphics

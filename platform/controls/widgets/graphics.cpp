#include "graphics.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace Graphics {

QColor toQColor(TColor color, QPalette::ColorGroup group) {
  const QPalette palette = QApplication::palette();
  switch (color) {
    case clBtnFace: return palette.color(group, QPalette::Button);
    case clWindow: return palette.color(group, QPalette::Base);
    case clWindowText: return palette.color(group, QPalette::WindowText);
    case clBlack: return Qt::black;
    case clWhite: return Qt::white;
    case clBlue: return Qt::blue;
    case clRed: return Qt::red;
    case clGray: return Qt::gray;
  }
  return Qt::black;
}

void setPaletteColor(QWidget& widget, QPalette::ColorRole role, TColor color) {
  // Each group its own: the desktop's colours greyed stay greyed in the
  // controls below (a check box's text is the window's text colour).
  QPalette p = widget.palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    p.setColor(group, role, toQColor(color, group));
  widget.setPalette(p);
}

QFont withPixelHeight(QFont font, int pixels) {
  if (pixels > 0) font.setPixelSize(pixels);
  return font;
}

}  // namespace Graphics

#include "media_player/button_glyphs.h"

#include <QPolygonF>
#include <algorithm>

#include "widgets/contrast.h"

QColor ButtonGlyphColour(TMPBtnType button) {
  switch (button) {
    case btPlay: return {0x1e, 0x9e, 0x1e};
    case btPause: return {0xd0, 0x8a, 0x00};
    case btStop: return {0x20, 0x50, 0xc0};
    case btNext:
    case btPrev: return {0x00, 0x7c, 0x8a};
    case btStep:
    case btBack: return {0x6a, 0x3f, 0xb0};
    case btRecord: return {0xd0, 0x10, 0x10};
    case btEject: return {0x20, 0x30, 0x6a};
  }
  return Qt::black;
}

namespace {

bool isDark(const QColor& colour) { return colour.lightness() < 128; }

// On a dark button a greyed picture is a grey plainly off the face, and a
// usable one a lighter shade of its colour plainly off that grey. Styles draw
// a dark face lighter than the palette says (Fusion by a fifth and more), so
// the grey stands well off the palette's.
constexpr double kGreyedOffFace = 2.2;

QColor greyedOnDark(const QColor& face) { return Graphics::LightenedTo(face, face, kGreyedOffFace); }

}  // namespace

GlyphInk ButtonGlyphInk(TMPBtnType button, bool enabled, bool coloured, const QPalette& palette) {
  const QColor face = palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Button);
  const bool dark = isDark(face);
  if (enabled) {
    const QColor colour = coloured ? ButtonGlyphColour(button) : palette.color(QPalette::Active, QPalette::ButtonText);
    if (!dark) return {colour, {}};
    // Off the grey the greyed ones are drawn in, on their own face.
    const QColor greyed = greyedOnDark(palette.color(QPalette::Disabled, QPalette::Button));
    return {Graphics::LightenedTo(colour, greyed, Graphics::kGlyphContrast), {}};
  }
  // Engraved, as greyed pictures are drawn on light buttons; a highlight on a
  // dark one would make it look the brightest on the bar.
  if (!dark) return {palette.color(QPalette::Disabled, QPalette::ButtonText), palette.color(QPalette::Disabled, QPalette::Light)};
  return {greyedOnDark(face), {}};
}

QPainterPath ButtonGlyph(TMPBtnType button) {
  QPainterPath path;
  auto triangle = [&path](QPointF a, QPointF b, QPointF c) { path.addPolygon(QPolygonF{{a, b, c, a}}); };
  switch (button) {
    case btPlay: triangle({4, 2}, {13, 8}, {4, 14}); break;
    case btPause:
      path.addRect(4, 3, 3, 10);
      path.addRect(9, 3, 3, 10);
      break;
    case btStop: path.addRect(4, 4, 8, 8); break;
    case btNext:
      triangle({2, 3}, {7, 8}, {2, 13});
      triangle({7, 3}, {12, 8}, {7, 13});
      path.addRect(12, 3, 2, 10);
      break;
    case btPrev:
      path.addRect(2, 3, 2, 10);
      triangle({9, 3}, {4, 8}, {9, 13});
      triangle({14, 3}, {9, 8}, {14, 13});
      break;
    case btStep:
      path.addRect(4, 4, 2, 8);
      triangle({7, 4}, {12, 8}, {7, 12});
      break;
    case btBack:
      triangle({9, 4}, {4, 8}, {9, 12});
      path.addRect(10, 4, 2, 8);
      break;
    case btRecord: path.addEllipse(QPointF(8, 8), 4.5, 4.5); break;
    case btEject:
      triangle({3, 9}, {8, 3}, {13, 9});
      path.addRect(3, 11, 10, 2);
      break;
  }
  path.setFillRule(Qt::WindingFill);
  return path;
}

/*
 * Measures how far two colours stand apart and finds a legible shade of an ink by trying one HSL
 * lightness after another.
 */
#include "widgets/contrast.h"

#include <algorithm>
#include <cmath>

namespace Graphics {
namespace {

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  // Black on white gives (1 + 0.05) / (0 + 0.05) = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor LightenedTo(const QColor& ink, const QColor& ground, double ratio) {
  const QColor hsl = ink.toHsl();
  // Starts at the ink's own lightness, so an ink that already passes keeps its shade.
  for (int lightness = hsl.lightness(); lightness <= 255; ++lightness) {
    const QColor shade = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness);
    if (ContrastRatio(shade, ground) >= ratio) return shade;
  }
  // Reached when even lightness 255 falls short, as on a light ground.
  return Qt::white;
}

}  // namespace Graphics

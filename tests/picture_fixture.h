// How far one picture is from another, as the picture tests judge it.
#pragma once

#include <QImage>
#include <algorithm>
#include <cstdlib>

namespace fixture {

// The largest of the three channels' mean differences.
inline double meanError(const QImage& a, const QImage& b) {
  double sums[3] = {0, 0, 0};
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sums[0] += std::abs(qRed(p) - qRed(q));
      sums[1] += std::abs(qGreen(p) - qGreen(q));
      sums[2] += std::abs(qBlue(p) - qBlue(q));
    }
  return *std::max_element(sums, sums + 3) / (a.width() * a.height());
}

}  // namespace fixture

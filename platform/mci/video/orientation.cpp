#include "video/orientation.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstdlib>

namespace mci {

namespace {

int sign(std::int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

}  // namespace

Orientation orientationOf(const std::int32_t* matrix) {
  if (!matrix) return {};
  // The matrix maps coded (p, q) to displayed (a p + c q, b p + d q), rows
  // downward: its inverse, a signed permutation's transpose, reads back.
  const double angle = av_display_rotation_get(matrix);
  if (std::isnan(angle)) return {};
  const double quarters = angle / 90.0;
  if (std::abs(quarters - std::round(quarters)) > 0.01) return {};
  const std::int32_t a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
  const Orientation o = std::abs(a) >= std::abs(b) ? Orientation{sign(a), 0, 0, sign(d)}
                                                    : Orientation{0, sign(b), sign(c), 0};
  // A matrix that flattens the picture is no orientation.
  return (o.dpx || o.dpy) && (o.dqx || o.dqy) ? o : Orientation{};
}

Orientation orientationOf(const AVStream& stream) {
  const auto* matrix =
      reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  return orientationOf(matrix);
}

Orientation orientationOf(const AVFrame& frame, Orientation fallback) {
  const AVFrameSideData* data = av_frame_get_side_data(&frame, AV_FRAME_DATA_DISPLAYMATRIX);
  if (!data || data->size < static_cast<int>(9 * sizeof(std::int32_t))) return fallback;
  return orientationOf(reinterpret_cast<const std::int32_t*>(data->data));
}

}  // namespace mci

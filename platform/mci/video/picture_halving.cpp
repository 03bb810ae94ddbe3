/*
 * Halves 8-bit planar YUV frames by averaging blocks of two by two, one plane at a time. halve()
 * has halvable() turn other layouts away, gives the target buffers if it has none that fit, copies
 * the colour description and runs halvePlane() over the luma and both chroma planes. The target
 * keeps its buffers between calls, so a run of equal-sized frames allocates once.
 */
#include "video/picture_halving.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdint>

namespace mci {

namespace {

// Each pixel of `to` the mean of the two by two of `from` it stands for; where
// `from` ends on an odd column or row, that one stands in for its missing neighbour.
void halvePlane(const std::uint8_t* from, int fromStride, int fromWidth, int fromHeight, std::uint8_t* to,
                int toStride, int toWidth, int toHeight) {
  for (int y = 0; y < toHeight; ++y) {
    const std::uint8_t* a = from + static_cast<std::ptrdiff_t>(std::min(2 * y, fromHeight - 1)) * fromStride;
    const std::uint8_t* b = from + static_cast<std::ptrdiff_t>(std::min(2 * y + 1, fromHeight - 1)) * fromStride;
    std::uint8_t* out = to + static_cast<std::ptrdiff_t>(y) * toStride;
    // Chroma can need one column more than there are pairs: 4:2:0 from 6 wide to 3 has chroma
    // going from 3 to 2, so `whole` is 1 and the loop below makes column 1 from source column 2
    // alone.
    const int whole = std::min(toWidth, fromWidth / 2);  // the columns with both neighbours in the row
    // Adding 2 before the shift rounds to nearest: 1, 2, 2 and 2 sum to 7 and give 2, not 1.
    for (int x = 0; x < whole; ++x)
      out[x] = static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
    for (int x = whole; x < toWidth; ++x) {
      const int left = std::min(2 * x, fromWidth - 1);
      out[x] = static_cast<std::uint8_t>((a[left] + b[left] + 1) >> 1);
    }
  }
}

bool halvable(const AVFrame& frame) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  if (!desc || desc->nb_components != 3 || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) ||
      (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE)))
    return false;
  // One byte per sample and a plane per component, as halvePlane() steps through them; interleaved
  // chroma such as NV12's fails here.
  for (int c = 0; c < 3; ++c)
    if (desc->comp[c].depth != 8 || desc->comp[c].step != 1 || desc->comp[c].plane != c) return false;
  return frame.width >= 2 && frame.height >= 2 && frame.data[0] && frame.data[1] && frame.data[2];
}

}  // namespace

bool halve(const AVFrame& from, AVFrame& to) {
  if (!halvable(from)) return false;
  const int width = from.width / 2, height = from.height / 2;
  if (to.width != width || to.height != height || to.format != from.format || !to.buf[0]) {
    // Unreferencing resets the frame's fields, so size and format are set afterwards, and before
    // av_frame_get_buffer(), which reads them.
    av_frame_unref(&to);
    to.width = width;
    to.height = height;
    to.format = from.format;
    if (av_frame_get_buffer(&to, 0) < 0) return false;
  }
  // Copied on every call, since these can change while the buffers stay; FrameScaler picks its
  // conversion from the halved frame's range and colour space.
  to.color_range = from.color_range;
  to.colorspace = from.colorspace;
  to.color_primaries = from.color_primaries;
  to.color_trc = from.color_trc;
  to.chroma_location = from.chroma_location;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(from.format));
  for (int plane = 0; plane < 3; ++plane) {
    const int shiftW = plane == 0 ? 0 : desc->log2_chroma_w, shiftH = plane == 0 ? 0 : desc->log2_chroma_h;
    halvePlane(from.data[plane], from.linesize[plane], AV_CEIL_RSHIFT(from.width, shiftW),
               AV_CEIL_RSHIFT(from.height, shiftH), to.data[plane], to.linesize[plane], AV_CEIL_RSHIFT(width, shiftW),
               AV_CEIL_RSHIFT(height, shiftH));
  }
  return true;
}

}  // namespace mci

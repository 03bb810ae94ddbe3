#include "video/picture_pass.h"

#include "video/vector_clones.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mci {

namespace {

// One plane read along the orientation: the sample shown at (x, y) lies at
// origin + x * xStep + y * yStep (bytes), of lengthX by lengthY as shown.
struct Walk {
  const std::uint8_t* origin;
  std::ptrdiff_t xStep, yStep;
  int lengthX, lengthY;
};

Walk walkOf(const std::uint8_t* data, int stride, int width, int height, int bytes, Orientation o) {
  const int p0 = o.dpx < 0 || o.dpy < 0 ? width - 1 : 0;
  const int q0 = o.dqx < 0 || o.dqy < 0 ? height - 1 : 0;
  return {data + std::ptrdiff_t{p0} * bytes + std::ptrdiff_t{q0} * stride,
          std::ptrdiff_t{o.dpx} * bytes + std::ptrdiff_t{o.dqx} * stride,
          std::ptrdiff_t{o.dpy} * bytes + std::ptrdiff_t{o.dqy} * stride, o.transposed() ? height : width,
          o.transposed() ? width : height};
}

// A sample brought down to 8 bits rounds up to 256 from the top of its
// range (1022 of 10 bits): kept at 255, not wrapped round to black.
template <typename Out>
Out narrowed(int value) {
  if constexpr (sizeof(Out) == 1)
    return static_cast<Out>(std::min(value, 255));
  else
    return static_cast<Out>(value);
}

#if defined(__x86_64__)
// 10- to 13-bit rows halved to 8 bits, 32 results a step: four samples of up
// to 13 bits sum within 16-bit lanes, and the pairs are added across by
// one instruction, where the compiler's own vector code for the loop below
// spent most of its time taking even and odd samples apart (half the time
// on 2160p, its rows read from memory). Returns how many it did.
// The two rows' 16 samples from `at`, added.
__attribute__((target("avx2"))) inline __m256i bothRows(const std::uint16_t* a, const std::uint16_t* b, int at) {
  return _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + at)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at)));
}

__attribute__((target("avx2"))) int halveRowsAvx2(const std::uint16_t* a, const std::uint16_t* b, std::uint8_t* out,
                                                  int count, int shift) {
  const __m256i add = _mm256_set1_epi16(static_cast<short>(1 << (shift - 1)));
  const __m128i bits = _mm_cvtsi32_si128(shift);
  // The packs interleave four results at a time across the two halves.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int x = 0;
  for (; x + 32 <= count; x += 32) {
    const int at = 2 * x;
    const __m256i low = _mm256_srl_epi16(_mm256_add_epi16(_mm256_hadd_epi16(bothRows(a, b, at), bothRows(a, b, at + 16)), add), bits);
    const __m256i high =
        _mm256_srl_epi16(_mm256_add_epi16(_mm256_hadd_epi16(bothRows(a, b, at + 32), bothRows(a, b, at + 48)), add), bits);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order));
  }
  return x;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

// Each output sample the mean of the two by two (or the one) it stands for,
// `shift` bits down; where the walk ends on an odd sample, that one stands in
// for its missing neighbour. Rows read in order are read as arrays, which
// the compiler turns into vector code.
template <typename In, typename Out, bool Halve>
void walkPlane(const Walk& w, Out* to, std::ptrdiff_t toStride, int toWidth, int y0, int y1, int shift) {
  const int add = shift > 0 ? 1 << (shift - 1) : 0;
  for (int y = y0; y < y1; ++y) {
    const int ya = Halve ? 2 * y : y, yb = Halve ? std::min(2 * y + 1, w.lengthY - 1) : y;
    const std::uint8_t* rowA = w.origin + ya * w.yStep;
    const std::uint8_t* rowB = w.origin + yb * w.yStep;
    Out* out = reinterpret_cast<Out*>(reinterpret_cast<std::uint8_t*>(to) + y * toStride);
    int x = 0;
    if (w.xStep == static_cast<std::ptrdiff_t>(sizeof(In))) {
      const auto* a = reinterpret_cast<const In*>(rowA);
      const auto* b = reinterpret_cast<const In*>(rowB);
      if constexpr (Halve) {
        const int whole = std::min(toWidth, w.lengthX / 2);
#if defined(__x86_64__)
        // Four sums of 13 bits and the rounding fit a lane: 14 bits and more take the loop.
        if constexpr (sizeof(In) == 2 && sizeof(Out) == 1)
          if (kHaveAvx2 && shift <= 7) x = halveRowsAvx2(a, b, out, whole, shift);
#endif
        for (; x < whole; ++x)
          out[x] = narrowed<Out>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + add) >> shift);
      } else {
        for (; x < toWidth; ++x) out[x] = narrowed<Out>((a[x] + add) >> shift);
      }
    }
    for (; x < toWidth; ++x) {
      const auto at = [&](const std::uint8_t* row, int k) { return *reinterpret_cast<const In*>(row + k * w.xStep); };
      if constexpr (Halve) {
        const int xa = 2 * x, xb = std::min(2 * x + 1, w.lengthX - 1);
        out[x] = narrowed<Out>((at(rowA, xa) + at(rowA, xb) + at(rowB, xa) + at(rowB, xb) + add) >> shift);
      } else {
        out[x] = narrowed<Out>((at(rowA, x) + add) >> shift);
      }
    }
  }
}

template <typename In, typename Out>
void walkPlane(const Walk& w, Out* to, std::ptrdiff_t toStride, int toWidth, int y0, int y1, int shift, bool halve) {
  if (halve)
    walkPlane<In, Out, true>(w, to, toStride, toWidth, y0, y1, shift + 2);
  else
    walkPlane<In, Out, false>(w, to, toStride, toWidth, y0, y1, shift);
}

bool fullRangeFormat(AVPixelFormat format) {
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
         format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

}  // namespace

bool planarYuv(const AVPixFmtDescriptor& desc) {
  if (desc.nb_components != 3 || !(desc.flags & AV_PIX_FMT_FLAG_PLANAR) ||
      (desc.flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_FLOAT)))
    return false;
  const int bytes = desc.comp[0].depth > 8 ? 2 : 1;
  for (int c = 0; c < 3; ++c)
    if (desc.comp[c].depth != desc.comp[0].depth || desc.comp[c].step != bytes || desc.comp[c].plane != c ||
        desc.comp[c].shift != 0 || desc.comp[c].offset != 0)
      return false;
  return desc.comp[0].depth >= 8 && desc.comp[0].depth <= 16;
}

AVPixelFormat eightBitFormat(int log2ChromaW, int log2ChromaH) {
  switch (log2ChromaW * 4 + log2ChromaH) {
    case 0: return AV_PIX_FMT_YUV444P;
    case 1: return AV_PIX_FMT_YUV440P;
    case 4: return AV_PIX_FMT_YUV422P;
    case 5: return AV_PIX_FMT_YUV420P;
    case 8: return AV_PIX_FMT_YUV411P;
    case 10: return AV_PIX_FMT_YUV410P;
    default: return AV_PIX_FMT_NONE;
  }
}

bool ensureFrame(AVFrame& frame, int width, int height, AVPixelFormat format) {
  if (frame.width == width && frame.height == height && frame.format == format && frame.buf[0]) return true;
  av_frame_unref(&frame);
  frame.width = width;
  frame.height = height;
  frame.format = format;
  return av_frame_get_buffer(&frame, 0) >= 0;
}

bool preparePass(const AVFrame& from, AVFrame& to, Orientation turn, bool halve, bool keepDepth, PassPlan& plan) {
  const auto source = static_cast<AVPixelFormat>(from.format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(source);
  if (!desc || !planarYuv(*desc) || !from.data[0] || !from.data[1] || !from.data[2]) return false;
  if (halve && (from.width < 2 || from.height < 2)) return false;
  const int depth = desc->comp[0].depth;
  // Chroma subsampled across the turn is subsampled along it.
  const bool swapped = turn.transposed() && desc->log2_chroma_w != desc->log2_chroma_h;
  const int cw = turn.transposed() ? desc->log2_chroma_h : desc->log2_chroma_w;
  const int ch = turn.transposed() ? desc->log2_chroma_w : desc->log2_chroma_h;
  AVPixelFormat format = source;
  if (keepDepth ? swapped : (depth > 8 || swapped)) format = keepDepth ? AV_PIX_FMT_NONE : eightBitFormat(cw, ch);
  if (format == AV_PIX_FMT_NONE) return false;
  const QSize shown = turn.turned(QSize(from.width, from.height));
  const int width = halve ? shown.width() / 2 : shown.width(), height = halve ? shown.height() / 2 : shown.height();
  if (!ensureFrame(to, width, height, format)) return false;
  to.color_range = fullRangeFormat(source) ? AVCOL_RANGE_JPEG : from.color_range;
  to.colorspace = from.colorspace;
  to.color_primaries = from.color_primaries;
  to.color_trc = from.color_trc;
  to.chroma_location = from.chroma_location;
  plan = {&from, &to, turn, halve, keepDepth, depth, keepDepth ? 0 : depth - 8, cw, ch, AV_CEIL_RSHIFT(height, ch)};
  return true;
}

// Every walk inlined, so that each has its AVX2 build.
MMPLAY_AVX2_CLONES __attribute__((flatten)) void passRows(const PassPlan& plan, int first, int end) {
  const AVFrame& from = *plan.from;
  AVFrame& to = *plan.to;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(from.format));
  for (int plane = 0; plane < 3; ++plane) {
    const int fromCw = plane ? desc->log2_chroma_w : 0, fromCh = plane ? desc->log2_chroma_h : 0;
    // A band of chroma rows covers 1 << ch luma rows each.
    const int toCw = plane ? plan.cw : 0, rowShift = plane ? 0 : plan.ch;
    const Walk walk = walkOf(from.data[plane], from.linesize[plane], AV_CEIL_RSHIFT(from.width, fromCw),
                             AV_CEIL_RSHIFT(from.height, fromCh), plan.depth > 8 ? 2 : 1, plan.turn);
    const int toWidth = AV_CEIL_RSHIFT(to.width, toCw), toHeight = plane ? plan.chromaRows : to.height;
    const int y0 = std::min(first << rowShift, toHeight), y1 = std::min(end << rowShift, toHeight);
    if (plan.depth == 8)
      walkPlane<std::uint8_t>(walk, to.data[plane], to.linesize[plane], toWidth, y0, y1, 0, plan.halve);
    else if (plan.keepDepth)
      walkPlane<std::uint16_t>(walk, reinterpret_cast<std::uint16_t*>(to.data[plane]), to.linesize[plane], toWidth, y0,
                               y1, 0, plan.halve);
    else
      walkPlane<std::uint16_t>(walk, to.data[plane], to.linesize[plane], toWidth, y0, y1, plan.shift, plan.halve);
  }
}

}  // namespace mci

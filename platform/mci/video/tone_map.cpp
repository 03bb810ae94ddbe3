#include "video/tone_map.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "video/picture_pass.h"

namespace mci {

namespace {

// SMPTE ST 2084's constants.
constexpr double kM1 = 2610.0 / 16384, kM2 = 2523.0 / 4096 * 128;
constexpr double kC1 = 3424.0 / 4096, kC2 = 2413.0 / 4096 * 32, kC3 = 2392.0 / 4096 * 32;
constexpr double kPqPeak = 10000.0;

double pqToLight(double signal) {
  const double p = std::pow(std::clamp(signal, 0.0, 1.0), 1 / kM2);
  return kPqPeak * std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), 1 / kM1);
}

double lightToPq(double light) {
  const double y = std::pow(std::clamp(light / kPqPeak, 0.0, 1.0), kM1);
  return std::pow((kC1 + kC2 * y) / (1 + kC3 * y), kM2);
}

// ARIB STD-B67's inverse OETF, scene light in [0, 1], and its display light
// on a screen of `peak` with the OOTF's system gamma taken per channel.
double hlgToLight(double signal, double peak) {
  constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
  signal = std::clamp(signal, 0.0, 1.0);
  const double scene = signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - c) / a) + b) / 12;
  const double gamma = 1.2 + 0.42 * std::log10(peak / 1000.0);
  return peak * std::pow(scene, gamma);
}

// BT.2390's EETF: light of a film whose peak is `peak` onto a screen whose
// peak is `target`, in PQ's domain; below the knee the light is kept.
double eetf(double light, double peak, double target) {
  if (peak <= target) return std::min(light, target);
  const double top = lightToPq(peak);
  const double e1 = lightToPq(light) / top;
  const double maxLum = lightToPq(target) / top;
  const double ks = 1.5 * maxLum - 0.5;
  double e2 = e1;
  if (e1 > ks) {
    const double t = (std::min(e1, 1.0) - ks) / (1 - ks), t2 = t * t, t3 = t2 * t;
    e2 = (2 * t3 - 3 * t2 + 1) * ks + (t3 - 2 * t2 + t) * (1 - ks) + (-2 * t3 + 3 * t2) * maxLum;
  }
  return pqToLight(e2 * top);
}

// The screen's curve is indexed by a light's float bits less the low ones,
// its exponent and the top seven bits of its mantissa: steps of 1/128 of
// the light at every level, under half a code of the screen's signal, where
// steps of one size would crush the shadows or fill the caches. Light under
// the darkest shows as black.
constexpr int kLightDrop = 16;
constexpr float kDarkest = 0x1p-24f;
static_assert((std::bit_cast<std::uint32_t>(1.0f) - std::bit_cast<std::uint32_t>(kDarkest)) >> kLightDrop == ToneMap::kScreenSteps - 1);
constexpr std::int32_t kLightBase = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(kDarkest) >> kLightDrop);

// What a row's pixels are mapped by.
struct Chunk {
  // A chunk's steps stay in the first level cache beside the tables.
  static constexpr int kLength = 256;
  const float* toLight;
  const std::int32_t* toSignal;
  const float* gamut;
  std::int32_t top, lumaOffset, lumaScale;
};

// `n` luma codes, with their columns' chroma shares, to the screen's luma,
// their display R'G'B' added to the sums. Lookups and arithmetic in loops of
// their own, so the arithmetic's are vector code; on AVX2 of eight lanes
// with a 32-bit multiply, where SSE2 has none. Light is a float so that the
// shadows keep their steps; its bits index the screen's curve.
__attribute__((target_clones("avx2", "default"))) void mapChunk(
    const std::uint16_t* codes, int n, const Chunk& c, const std::int32_t* dR, const std::int32_t* dG,
    const std::int32_t* dB, std::uint8_t* yOut, std::int32_t* sR, std::int32_t* sG, std::int32_t* sB) {
  constexpr int kSteps = ToneMap::kSignalSteps, kCodeShift = ToneMap::kCodeShift;
  alignas(64) std::int32_t r[Chunk::kLength], g[Chunk::kLength], b[Chunk::kLength];
  alignas(64) float lr[Chunk::kLength], lg[Chunk::kLength], lb[Chunk::kLength];
  const std::int32_t half = 1 << (kCodeShift - 1);
  for (int x = 0; x < n; ++x) {
    const std::int32_t y = ((std::min<std::int32_t>(codes[x], c.top) - c.lumaOffset) * c.lumaScale + half) >> kCodeShift;
    r[x] = std::clamp(y + dR[x], 0, kSteps - 1);
    g[x] = std::clamp(y + dG[x], 0, kSteps - 1);
    b[x] = std::clamp(y + dB[x], 0, kSteps - 1);
  }
  for (int x = 0; x < n; ++x) lr[x] = c.toLight[r[x]], lg[x] = c.toLight[g[x]], lb[x] = c.toLight[b[x]];
  const float* m = c.gamut;
  const auto index = [](float light) {
    return static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(std::clamp(light, kDarkest, 1.0f)) >> kLightDrop) -
           kLightBase;
  };
  for (int x = 0; x < n; ++x) {
    const float red = lr[x], green = lg[x], blue = lb[x];
    r[x] = index(m[0] * red + m[1] * green + m[2] * blue);
    g[x] = index(m[3] * red + m[4] * green + m[5] * blue);
    b[x] = index(m[6] * red + m[7] * green + m[8] * blue);
  }
  for (int x = 0; x < n; ++x) r[x] = c.toSignal[r[x]], g[x] = c.toSignal[g[x]], b[x] = c.toSignal[b[x]];
  // BT.709's luma at full range, in 1/1024ths.
  for (int x = 0; x < n; ++x) {
    yOut[x] = static_cast<std::uint8_t>((218 * r[x] + 732 * g[x] + 74 * b[x] + 512) >> 10);
    sR[x] += r[x], sG[x] += g[x], sB[x] += b[x];
  }
}

// Chroma codes to their shares of R', G' and B' in signal steps, in 1 << 16.
struct Shares {
  std::int32_t top, offset, crRed, cbGreen, crGreen, cbBlue;
};

// Each luma column's shares from its chroma sample's.
__attribute__((target_clones("avx2", "default"))) void chromaShares(
    const std::uint16_t* cbRow, const std::uint16_t* crRow, int chromaWidth, const Shares& k, int cw, int width,
    std::int32_t* dR, std::int32_t* dG, std::int32_t* dB) {
  constexpr int kCodeShift = ToneMap::kCodeShift;
  const std::int32_t half = 1 << (kCodeShift - 1);
  const auto share = [&](int cx, std::int32_t& red, std::int32_t& green, std::int32_t& blue) {
    const std::int32_t cb = std::min<std::int32_t>(cbRow[cx], k.top) - k.offset;
    const std::int32_t cr = std::min<std::int32_t>(crRow[cx], k.top) - k.offset;
    red = (cr * k.crRed + half) >> kCodeShift;
    green = (cb * k.cbGreen + cr * k.crGreen + half) >> kCodeShift;
    blue = (cb * k.cbBlue + half) >> kCodeShift;
  };
  int cx = 0;
  if (cw == 1) {
    for (; cx < width / 2; ++cx) {
      std::int32_t red, green, blue;
      share(cx, red, green, blue);
      dR[2 * cx] = dR[2 * cx + 1] = red, dG[2 * cx] = dG[2 * cx + 1] = green, dB[2 * cx] = dB[2 * cx + 1] = blue;
    }
  }
  for (; cx < chromaWidth; ++cx) {
    std::int32_t red, green, blue;
    share(cx, red, green, blue);
    for (int x = cx << cw, last = std::min((cx + 1) << cw, width); x < last; ++x) dR[x] = red, dG[x] = green, dB[x] = blue;
  }
}

// The chroma of each block's mean display R'G'B' (`sR`..`sB`, summed down
// its `rows`), as a subsampled picture's chroma stands for its block;
// BT.709's at full range, in 1/1024ths. A block cut by the picture's edge
// counts as a whole one.
__attribute__((target_clones("avx2", "default"))) void blockChroma(
    const std::int32_t* sR, const std::int32_t* sG, const std::int32_t* sB, int width, int cw, int ch, int rows,
    std::uint8_t* cbOut, std::uint8_t* crOut) {
  const int full = 1 << (cw + ch), shift = 10 + cw + ch, half = 1 << (shift - 1);
  const auto put = [&](int cx, std::int32_t red, std::int32_t green, std::int32_t blue) {
    const std::int32_t cb = -117 * red - 395 * green + 512 * blue, cr = 512 * red - 465 * green - 47 * blue;
    cbOut[cx] = static_cast<std::uint8_t>(std::clamp(128 + ((cb + half) >> shift), 0, 255));
    crOut[cx] = static_cast<std::uint8_t>(std::clamp(128 + ((cr + half) >> shift), 0, 255));
  };
  int cx = 0;
  if (cw == 1 && rows == 1 << ch) {
    for (; cx < width / 2; ++cx)
      put(cx, sR[2 * cx] + sR[2 * cx + 1], sG[2 * cx] + sG[2 * cx + 1], sB[2 * cx] + sB[2 * cx + 1]);
  }
  for (const int chromaWidth = AV_CEIL_RSHIFT(width, cw); cx < chromaWidth; ++cx) {
    const int left = cx << cw, columns = std::min(1 << cw, width - left), n = rows * columns;
    std::int32_t red = 0, green = 0, blue = 0;
    for (int c = 0; c < columns; ++c) red += sR[left + c], green += sG[left + c], blue += sB[left + c];
    if (n == full)
      put(cx, red, green, blue);
    else
      put(cx, red * full / n, green * full / n, blue * full / n);
  }
}

}  // namespace

bool ToneMap::wanted(const AVFrame& frame) {
  if (frame.color_trc != AVCOL_TRC_SMPTE2084 && frame.color_trc != AVCOL_TRC_ARIB_STD_B67) return false;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  return desc && planarYuv(*desc) && desc->comp[0].depth > 8 && desc->comp[0].depth <= 16 &&
         desc->comp[0].step == 2 && frame.width > 0 && frame.height > 0;
}

double ToneMap::peakOf(const AVFrame& frame, double fallback) {
  if (const AVFrameSideData* d = av_frame_get_side_data(&frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL))
    if (const auto* light = reinterpret_cast<const AVContentLightMetadata*>(d->data); light->MaxCLL > 0)
      return light->MaxCLL;
  if (const AVFrameSideData* d = av_frame_get_side_data(&frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA))
    if (const auto* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(d->data);
        m->has_luminance && av_q2d(m->max_luminance) > 0)
      return av_q2d(m->max_luminance);
  return fallback;
}

double ToneMap::peakOf(const AVStream& stream, double fallback) {
  if (const auto* light = reinterpret_cast<const AVContentLightMetadata*>(
          av_stream_get_side_data(&stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr));
      light && light->MaxCLL > 0)
    return light->MaxCLL;
  if (const auto* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(
          av_stream_get_side_data(&stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr));
      m && m->has_luminance && av_q2d(m->max_luminance) > 0)
    return av_q2d(m->max_luminance);
  return fallback;
}

void ToneMap::prepareTables(int transfer, bool bt2020, double peak, int depth, bool fullRange) {
  const Key key{transfer, bt2020, peak, depth, fullRange};
  if (key == key_) return;
  key_ = key;
  for (int i = 0; i < kSignalSteps; ++i) {
    const double signal = static_cast<double>(i) / (kSignalSteps - 1);
    const double light = transfer == AVCOL_TRC_ARIB_STD_B67 ? hlgToLight(signal, peak) : pqToLight(signal);
    toLight_[static_cast<std::size_t>(i)] = static_cast<float>(eetf(light, peak, kReferenceWhite) / kReferenceWhite);
  }
  // The screen's own curve, BT.1886's at a black of zero, at the middle of each step of light.
  for (std::size_t i = 0; i < toSignal_.size(); ++i) {
    const auto bits = static_cast<std::uint32_t>(kLightBase + static_cast<std::int32_t>(i)) << kLightDrop;
    const double light = std::min(1.0, static_cast<double>(std::bit_cast<float>(bits | (1u << (kLightDrop - 1)))));
    toSignal_[i] = i == 0 ? 0 : static_cast<std::int32_t>(std::lround(255 * std::pow(light, 1 / 2.4)));
  }
  // BT.2087's BT.2020 to BT.709 in linear light; values outside are clipped.
  const double m[9] = {1.6605, -0.5876, -0.0728, -0.1246, 1.1329, -0.0083, -0.0182, -0.1006, 1.1187};
  for (std::size_t i = 0; i < 9; ++i) gamut_[i] = static_cast<float>(bt2020 ? m[i] : i % 4 == 0 ? 1.0 : 0.0);
  // BT.2020's non-constant luminance matrix (Kr 0.2627, Kb 0.0593); BT.709's for a film of other primaries.
  const double kr = bt2020 ? 0.2627 : 0.2126, kb = bt2020 ? 0.0593 : 0.0722, kg = 1 - kr - kb;
  const double unit = std::ldexp(1.0, depth - 8);
  const double lumaSteps = (kSignalSteps - 1) / (fullRange ? 255 * unit : 219 * unit);
  const double chromaSteps = (kSignalSteps - 1) / (fullRange ? 255 * unit : 224 * unit);
  const auto fixed = [](double v) { return static_cast<std::int32_t>(std::lround(std::ldexp(v, kCodeShift))); };
  top_ = (1 << depth) - 1;
  lumaOffset_ = static_cast<std::int32_t>(fullRange ? 0 : 16 * unit);
  chromaOffset_ = static_cast<std::int32_t>(128 * unit);
  lumaScale_ = fixed(lumaSteps);
  crRed_ = fixed(2 * (1 - kr) * chromaSteps);
  cbBlue_ = fixed(2 * (1 - kb) * chromaSteps);
  cbGreen_ = fixed(-2 * (1 - kb) * kb / kg * chromaSteps);
  crGreen_ = fixed(-2 * (1 - kr) * kr / kg * chromaSteps);
}

int ToneMap::chromaRows(const AVFrame& frame) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  return desc ? AV_CEIL_RSHIFT(frame.height, desc->log2_chroma_h) : 0;
}

bool ToneMap::prepare(const AVFrame& from, AVFrame& to, double peak) {
  if (!wanted(from)) return false;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(from.format));
  const AVPixelFormat out = eightBitFormat(desc->log2_chroma_w, desc->log2_chroma_h);
  if (out == AV_PIX_FMT_NONE || !ensureFrame(to, from.width, from.height, out)) return false;
  const bool bt2020 = from.color_primaries == AVCOL_PRI_BT2020 || from.color_primaries == AVCOL_PRI_UNSPECIFIED;
  prepareTables(from.color_trc, bt2020, peak, desc->comp[0].depth, from.color_range == AVCOL_RANGE_JPEG);
  to.color_range = AVCOL_RANGE_JPEG;
  to.colorspace = AVCOL_SPC_BT709;
  to.color_primaries = AVCOL_PRI_BT709;
  to.color_trc = AVCOL_TRC_BT709;
  to.chroma_location = from.chroma_location;
  return true;
}

void ToneMap::mapRows(const AVFrame& from, AVFrame& to, int first, int end) const {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(from.format));
  const int cw = desc->log2_chroma_w, ch = desc->log2_chroma_h;
  const int width = from.width, chromaWidth = AV_CEIL_RSHIFT(width, cw);
  end = std::min(end, chromaRows(from));
  if (first >= end) return;
  // Each luma column's chroma shares, and the display R'G'B' summed down a block's rows.
  std::vector<std::int32_t> scratch(6 * static_cast<std::size_t>(width));
  std::int32_t *dR = scratch.data(), *dG = dR + width, *dB = dG + width;
  std::int32_t *sR = dB + width, *sG = sR + width, *sB = sG + width;
  const Chunk chunk{toLight_.data(), toSignal_.data(), gamut_.data(), top_, lumaOffset_, lumaScale_};
  const Shares shares{top_, chromaOffset_, crRed_, cbGreen_, crGreen_, cbBlue_};
  for (int cy = first; cy < end; ++cy) {
    const auto* cbRow = reinterpret_cast<const std::uint16_t*>(from.data[1] + std::ptrdiff_t{cy} * from.linesize[1]);
    const auto* crRow = reinterpret_cast<const std::uint16_t*>(from.data[2] + std::ptrdiff_t{cy} * from.linesize[2]);
    chromaShares(cbRow, crRow, chromaWidth, shares, cw, width, dR, dG, dB);
    std::fill(sR, sR + 3 * width, 0);
    const int firstRow = cy << ch, rows = std::min(1 << ch, from.height - firstRow);
    for (int row = firstRow; row < firstRow + rows; ++row) {
      const auto* yRow = reinterpret_cast<const std::uint16_t*>(from.data[0] + std::ptrdiff_t{row} * from.linesize[0]);
      std::uint8_t* yOut = to.data[0] + std::ptrdiff_t{row} * to.linesize[0];
      for (int x0 = 0; x0 < width; x0 += Chunk::kLength) {
        const int n = std::min(Chunk::kLength, width - x0);
        mapChunk(yRow + x0, n, chunk, dR + x0, dG + x0, dB + x0, yOut + x0, sR + x0, sG + x0, sB + x0);
      }
    }
    // The chroma of the block's mean R'G'B', as a subsampled picture's chroma
    // stands for its block; BT.709's at full range, in 1/1024ths. A block cut
    // by the picture's edge counts as a whole one.
    std::uint8_t* cbOut = to.data[1] + std::ptrdiff_t{cy} * to.linesize[1];
    std::uint8_t* crOut = to.data[2] + std::ptrdiff_t{cy} * to.linesize[2];
    blockChroma(sR, sG, sB, width, cw, ch, rows, cbOut, crOut);
  }
}

}  // namespace mci

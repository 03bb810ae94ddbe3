#include "video/tone_map.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>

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

void ToneMap::prepare(int transfer, bool bt2020, double peak, int depth, bool fullRange) {
  const Key key{transfer, bt2020, peak, depth, fullRange};
  if (key == key_) return;
  key_ = key;
  for (int i = 0; i < kSignalSteps; ++i) {
    const double signal = static_cast<double>(i) / (kSignalSteps - 1);
    const double light = transfer == AVCOL_TRC_ARIB_STD_B67 ? hlgToLight(signal, peak) : pqToLight(signal);
    toLight_[static_cast<std::size_t>(i)] =
        static_cast<std::uint16_t>(std::lround(eetf(light, peak, kReferenceWhite) / kReferenceWhite * kLightOne));
  }
  // The screen's own curve, BT.1886's at a black of zero.
  for (int i = 0; i <= kLightOne; ++i)
    toSignal_[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(std::lround(255 * std::pow(static_cast<double>(i) / kLightOne, 1 / 2.4)));
  // BT.2087's BT.2020 to BT.709 in linear light; values outside are clipped.
  const double m[9] = {1.6605, -0.5876, -0.0728, -0.1246, 1.1329, -0.0083, -0.0182, -0.1006, 1.1187};
  for (std::size_t i = 0; i < 9; ++i)
    gamut_[i] = static_cast<std::int32_t>(std::lround((bt2020 ? m[i] : i % 4 == 0 ? 1.0 : 0.0) * (1 << kGamutShift)));
  // BT.2020's non-constant luminance matrix (Kr 0.2627, Kb 0.0593); BT.709's for a film of other primaries.
  const double kr = bt2020 ? 0.2627 : 0.2126, kb = bt2020 ? 0.0593 : 0.0722, kg = 1 - kr - kb;
  const double unit = std::ldexp(1.0, depth - 8);
  const double yOffset = fullRange ? 0 : 16 * unit, yScale = 1 / (fullRange ? 255 * unit : 219 * unit);
  const double cOffset = 128 * unit, cScale = 1 / (fullRange ? 255 * unit : 224 * unit);
  const std::size_t codes = std::size_t{1} << depth;
  for (auto* table : {&luma_, &crRed_, &chromaGreen_, &cbBlue_, &crGreen_}) table->resize(codes);
  const auto steps = [](double v) {
    return static_cast<std::int16_t>(std::clamp<long>(std::lround(v * (kSignalSteps - 1)), -32768, 32767));
  };
  for (std::size_t code = 0; code < codes; ++code) {
    const double y = (static_cast<double>(code) - yOffset) * yScale, c = (static_cast<double>(code) - cOffset) * cScale;
    luma_[code] = steps(y);
    crRed_[code] = steps(2 * (1 - kr) * c);
    cbBlue_[code] = steps(2 * (1 - kb) * c);
    chromaGreen_[code] = steps(-2 * (1 - kb) * kb / kg * c);  // Cb's share
    crGreen_[code] = steps(-2 * (1 - kr) * kr / kg * c);
  }
}

bool ToneMap::map(const AVFrame& from, AVFrame& to, double peak) {
  if (!wanted(from)) return false;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(from.format));
  const int cw = desc->log2_chroma_w, ch = desc->log2_chroma_h;
  const AVPixelFormat out = eightBitFormat(cw, ch);
  if (out == AV_PIX_FMT_NONE || !ensureFrame(to, from.width, from.height, out)) return false;
  const bool bt2020 = from.color_primaries == AVCOL_PRI_BT2020 || from.color_primaries == AVCOL_PRI_UNSPECIFIED;
  prepare(from.color_trc, bt2020, peak, desc->comp[0].depth, from.color_range == AVCOL_RANGE_JPEG);
  to.color_range = AVCOL_RANGE_JPEG;
  to.colorspace = AVCOL_SPC_BT709;
  to.color_primaries = AVCOL_PRI_BT709;
  to.color_trc = AVCOL_TRC_BT709;
  to.chroma_location = from.chroma_location;
  const std::uint16_t* light = toLight_.data();
  const std::uint8_t* screen = toSignal_.data();
  const std::int32_t* g = gamut_.data();
  const std::int32_t top = static_cast<std::int32_t>(luma_.size()) - 1;
  const auto signal = [](std::int32_t v) { return std::clamp(v, 0, kSignalSteps - 1); };
  const auto shown = [&](std::int32_t r, std::int32_t gr, std::int32_t b, int row) {
    const std::int32_t v = (g[row] * r + g[row + 1] * gr + g[row + 2] * b) >> kGamutShift;
    return static_cast<int>(screen[std::clamp(v, 0, kLightOne)]);
  };
  const int chromaWidth = AV_CEIL_RSHIFT(from.width, cw), chromaHeight = AV_CEIL_RSHIFT(from.height, ch);
  for (int cy = 0; cy < chromaHeight; ++cy) {
    const auto* cbRow = reinterpret_cast<const std::uint16_t*>(from.data[1] + std::ptrdiff_t{cy} * from.linesize[1]);
    const auto* crRow = reinterpret_cast<const std::uint16_t*>(from.data[2] + std::ptrdiff_t{cy} * from.linesize[2]);
    std::uint8_t* cbOut = to.data[1] + std::ptrdiff_t{cy} * to.linesize[1];
    std::uint8_t* crOut = to.data[2] + std::ptrdiff_t{cy} * to.linesize[2];
    const int first = cy << ch, rows = std::min(1 << ch, from.height - first);
    for (int cx = 0; cx < chromaWidth; ++cx) {
      const std::int32_t cb = std::min<std::int32_t>(cbRow[cx], top), cr = std::min<std::int32_t>(crRow[cx], top);
      const std::int32_t dr = crRed_[cr], dg = chromaGreen_[cb] + crGreen_[cr], db = cbBlue_[cb];
      const int left = cx << cw, columns = std::min(1 << cw, from.width - left);
      int sumR = 0, sumG = 0, sumB = 0;
      for (int r = 0; r < rows; ++r) {
        const auto* yRow =
            reinterpret_cast<const std::uint16_t*>(from.data[0] + std::ptrdiff_t{first + r} * from.linesize[0]);
        std::uint8_t* yOut = to.data[0] + std::ptrdiff_t{first + r} * to.linesize[0];
        for (int c = 0; c < columns; ++c) {
          const std::int32_t y = luma_[std::min<std::int32_t>(yRow[left + c], top)];
          const std::int32_t r2020 = light[signal(y + dr)], g2020 = light[signal(y + dg)], b2020 = light[signal(y + db)];
          const int red = shown(r2020, g2020, b2020, 0), green = shown(r2020, g2020, b2020, 3),
                    blue = shown(r2020, g2020, b2020, 6);
          // BT.709's luma at full range, in 1/1024ths.
          yOut[left + c] = static_cast<std::uint8_t>((218 * red + 732 * green + 74 * blue + 512) >> 10);
          sumR += red, sumG += green, sumB += blue;
        }
      }
      // The chroma of the block's mean R'G'B', as a subsampled picture's chroma stands for its block;
      // BT.709's at full range, in 1/1024ths.
      const int n = rows * columns;
      const int cbSum = -117 * sumR - 395 * sumG + 512 * sumB, crSum = 512 * sumR - 465 * sumG - 47 * sumB;
      cbOut[cx] = static_cast<std::uint8_t>(std::clamp(128 + (cbSum + (n << 9)) / (n << 10) - (cbSum < 0), 0, 255));
      crOut[cx] = static_cast<std::uint8_t>(std::clamp(128 + (crSum + (n << 9)) / (n << 10) - (crSum < 0), 0, 255));
    }
  }
  return true;
}

}  // namespace mci

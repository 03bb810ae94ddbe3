// A decoded picture scaled to RGB32 as the avivideo device draws it: the same
// scaler, flags, colour details and destination layout (a QImage line).
#pragma once

#include <QImage>
#include <QSize>
#include <array>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace mci::fuzz {

inline QImage renderFrame(const AVFrame* frame, QSize size) {
  if (!frame->data[0] || size.isEmpty()) return {};
  bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
  AVPixelFormat source = static_cast<AVPixelFormat>(frame->format);
  switch (source) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; source = AV_PIX_FMT_YUV420P; break;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; source = AV_PIX_FMT_YUV422P; break;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; source = AV_PIX_FMT_YUV444P; break;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; source = AV_PIX_FMT_YUV440P; break;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; source = AV_PIX_FMT_YUV411P; break;
    default: break;
  }
  SwsContext* sws = sws_getContext(frame->width, frame->height, source, size.width(), size.height(),
                                   AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws) return {};
  const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
  sws_setColorspaceDetails(sws, table, fullRange ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);
  QImage image(size, QImage::Format_RGB32);
  if (!image.isNull()) {
    std::array<std::uint8_t*, 4> planes{image.bits(), nullptr, nullptr, nullptr};
    std::array<int, 4> strides{static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes.data(), strides.data());
  }
  sws_freeContext(sws);
  return image;
}

// The picture's own size (bounded to a large screen, as a window would be) and
// an odd size whose width is no multiple of 16.
inline std::array<QSize, 2> renderSizes(const AVFrame* frame) {
  constexpr std::int64_t kScreen = 3840LL * 2160;
  QSize own(frame->width, frame->height);
  if (std::int64_t(own.width()) * own.height() > kScreen) own.scale(3840, 2160, Qt::KeepAspectRatio);
  const QSize odd((own.width() * 3 / 4) | 1, (own.height() * 3 / 4) | 1);
  return {own, odd};
}

}  // namespace mci::fuzz

#include "video/frame_scaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace mci {

namespace {

// libswscale's vector code stores whole vectors, so it writes past the last
// pixel of a row, and past the last row: rows start on a vector boundary and
// the buffer runs on behind the picture.
constexpr int kRowAlign = 64;
constexpr std::size_t kTailPadding = 256;

int swsColorspace(int space) {
  switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_DEFAULT;
  }
}

// The full-range "J" formats are the plain ones with the range said apart.
AVPixelFormat plainFormat(AVPixelFormat format, bool& fullRange) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

}  // namespace

FrameScaler::~FrameScaler() { sws_freeContext(sws_); }

QImage FrameScaler::render(const AVFrame& frame, QSize size) {
  if (!frame.data[0] || frame.width <= 0 || frame.height <= 0 || size.isEmpty()) return {};
  bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat source = plainFormat(static_cast<AVPixelFormat>(frame.format), fullRange);
  const int space = swsColorspace(frame.colorspace);
  // libswscale's vector code takes only even widths: an odd one runs in plain
  // code at several times the cost. It draws one column more, past the
  // image's edge, into the row's padding.
  const int drawWidth = size.width() + (size.width() & 1);
  const Key key{frame.width, frame.height, source, drawWidth, size.height(), space, fullRange};
  if (!sws_ || !(key == key_)) {
    sws_freeContext(sws_);
    sws_ = sws_getContext(key.width, key.height, source, key.toWidth, key.toHeight, AV_PIX_FMT_RGB32,
                          SWS_BILINEAR, nullptr, nullptr, nullptr);
    key_ = {};
    if (!sws_) return {};
    const int* table = sws_getCoefficients(space);
    sws_setColorspaceDetails(sws_, table, fullRange ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);
    key_ = key;
  }
  uchar* pixels = nullptr;
  QImage image = takeImage(size, pixels);
  if (image.isNull()) return {};
  uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  if (sws_scale(sws_, frame.data, frame.linesize, 0, frame.height, planes, strides) <= 0) return {};
  return image;
}

// An image of `size` that nobody else holds any more, or a new one. Its
// pixels are taken while this is its only copy: writing through a shared
// image would make Qt copy it into a buffer of its own, without the padding.
QImage FrameScaler::takeImage(QSize size, uchar*& pixels) {
  for (QImage& slot : images_) {
    if (slot.size() == size && slot.isDetached()) {
      QImage image = std::move(slot);
      pixels = image.bits();
      slot = image;
      return image;
    }
  }
  const qsizetype drawWidth = size.width() + (size.width() & 1);
  const qsizetype stride = (drawWidth * 4 + kRowAlign - 1) / kRowAlign * kRowAlign;
  auto* buffer = static_cast<uchar*>(av_malloc(static_cast<std::size_t>(stride * size.height()) + kTailPadding));
  if (!buffer) return {};
  QImage image(buffer, size.width(), size.height(), stride, QImage::Format_RGB32, av_free, buffer);
  pixels = buffer;
  images_[nextImage_++ % images_.size()] = image;
  return image;
}

}  // namespace mci

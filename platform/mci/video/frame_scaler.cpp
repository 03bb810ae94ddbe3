#include "video/frame_scaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <thread>

#include "video/picture_pass.h"

namespace mci {

namespace {

// libswscale's vector code stores whole vectors, so it writes past the last
// pixel of a row, and past the last row: rows start on a vector boundary and
// the buffer runs on behind the picture.
constexpr int kRowAlign = 64;
constexpr std::size_t kTailPadding = 256;
// 1080p on one thread, 2160p on four: a slice thread costs CPU of its own
// (10-40 % more at two), and one scales 1080p in well under a 60 fps frame.
constexpr std::int64_t kPixelsPerThread = 1920 * 1080;
constexpr int kMaxThreads = 4;
// Rows of chroma a pass and its mapping take at a time: small enough for the
// pass's output to be mapped from the second level cache, many enough a
// frame for a late thread to find work.
constexpr int kBandRows = 16;

// Shrunk by no more than this, each output pixel lies between two source
// pixels, and bilinear filtering's wider tent adds nothing that linear
// interpolation between the two does not show: libswscale's fast bilinear
// path draws it in about three quarters of the time (a 1080p picture in a
// window a little smaller than the screen).
constexpr double kFastShrink = 0.9;

bool nearlyKept(int from, int to) { return to <= from && to >= from * kFastShrink; }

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

// From `from` in `format` to `to` in `toFormat`, on `threads` slices.
SwsContext* makeContext(QSize from, AVPixelFormat format, QSize to, AVPixelFormat toFormat, int flags, int threads) {
  SwsContext* sws = sws_alloc_context();
  if (!sws) return nullptr;
  av_opt_set_int(sws, "srcw", from.width(), 0);
  av_opt_set_int(sws, "srch", from.height(), 0);
  av_opt_set_int(sws, "src_format", format, 0);
  av_opt_set_int(sws, "dstw", to.width(), 0);
  av_opt_set_int(sws, "dsth", to.height(), 0);
  av_opt_set_int(sws, "dst_format", toFormat, 0);
  av_opt_set_int(sws, "sws_flags", flags, 0);
  av_opt_set_int(sws, "threads", threads, 0);
  if (sws_init_context(sws, nullptr, nullptr) < 0) {
    sws_freeContext(sws);
    return nullptr;
  }
  return sws;
}

}  // namespace

FrameScaler::~FrameScaler() {
  sws_freeContext(sws_);
  sws_freeContext(convert_);
  av_frame_free(&scaled_);
  av_frame_free(&passed_);
  av_frame_free(&mapped_);
}

QImage FrameScaler::render(const AVFrame& picture, QSize size) {
  if (!picture.data[0] || picture.width <= 0 || picture.height <= 0 || size.isEmpty()) return {};
  if (!(passed_ || (passed_ = av_frame_alloc())) || !(mapped_ || (mapped_ = av_frame_alloc()))) return {};
  // Shrunk to half or less (2160p into a window on a 1080p screen): from the
  // picture halved first, a quarter of the pixels to filter and convert. A
  // turned picture is turned in the same pass; HDR keeps its depth through
  // it, for the mapping after it, which then reads only what is drawn.
  const Orientation turn = orientationOf(picture, turn_);
  const QSize shown = turn.turned(QSize(picture.width, picture.height));
  const bool hdr = ToneMap::wanted(picture);
  const bool halve = size.width() * 2 <= shown.width() && size.height() * 2 <= shown.height();
  PassPlan plan;
  const bool passed = (halve || !turn.kept()) && preparePass(picture, *passed_, turn, halve, hdr, plan);
  const AVFrame* frame = passed ? passed_ : &picture;
  const bool mapped = hdr && tone_.prepare(*frame, *mapped_, ToneMap::peakOf(picture, peak_));
  if (passed || mapped) {
    // Band by band, each mapped while the pass's rows of it are still in the
    // cache, on as many threads as the source picture's size calls for.
    const int rows = passed ? plan.chromaRows : ToneMap::chromaRows(*frame);
    const int bands = (rows + kBandRows - 1) / kBandRows;
    slices_.run(bands, threadsFor(picture.width, picture.height, size), [&](int band) {
      const int first = band * kBandRows, end = std::min(first + kBandRows, rows);
      if (passed) passRows(plan, first, end);
      if (mapped) tone_.mapRows(*frame, *mapped_, first, end);
    });
  }
  if (mapped) frame = mapped_;
  return draw(*frame, size);
}

QImage FrameScaler::draw(const AVFrame& frame, QSize size) {
  bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat source = plainFormat(static_cast<AVPixelFormat>(frame.format), fullRange);
  const int space = swsColorspace(frame.colorspace);
  // libswscale scales 4:2:0 to 4:2:0 and converts 4:2:0 to RGB at one size
  // in vector code, where scaling into RGB takes plain code for the rows it
  // writes: in two steps, a 1080p picture drawn a little smaller costs two
  // thirds of the one step, filtered bilinearly all the same. The
  // conversion's vector code takes even sizes only (window_fit.h).
  const bool twoSteps = source == AV_PIX_FMT_YUV420P && size.width() % 2 == 0 && size.height() % 2 == 0 &&
                        size != QSize(frame.width, frame.height);
  // Drawn at exactly its width: libswscale interpolates the colour of an odd
  // width pixel by pixel, and any other width moves every column.
  const Key key{frame.width, frame.height, source, size.width(), size.height(), space, fullRange};
  if (!sws_ || !(key == key_)) {
    sws_freeContext(sws_);
    sws_freeContext(convert_);
    convert_ = nullptr;
    key_ = {};
    threads_ = threadsFor(key.width, key.height, size);
    const bool fast = !twoSteps && nearlyKept(key.width, key.toWidth) && nearlyKept(key.height, key.toHeight) &&
                      (key.width != key.toWidth || key.height != key.toHeight);
    sws_ = makeContext(QSize(key.width, key.height), source, size, twoSteps ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_RGB32,
                       fast ? SWS_FAST_BILINEAR : SWS_BILINEAR, threads_);
    if (twoSteps) convert_ = makeContext(size, AV_PIX_FMT_YUV420P, size, AV_PIX_FMT_RGB32, SWS_BILINEAR, 1);
    if (!sws_ || (twoSteps && !convert_)) return {};
    const int* table = sws_getCoefficients(space);
    sws_setColorspaceDetails(twoSteps ? convert_ : sws_, table, fullRange ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);
    key_ = key;
  }
  if (twoSteps && !((scaled_ || (scaled_ = av_frame_alloc())) &&
                    ensureFrame(*scaled_, size.width(), size.height(), AV_PIX_FMT_YUV420P)))
    return {};
  uchar* pixels = nullptr;
  QImage image = takeImage(size, pixels);
  if (image.isNull()) return {};
  uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  // Slices on several threads need the frames counted by reference; the
  // image is lent to the library for the call only.
  const bool sliced = threads_ > 1 && frame.buf[0];
  if (twoSteps) {
    const bool scaled =
        sliced ? sws_scale_frame(sws_, scaled_, &frame) >= 0
               : sws_scale(sws_, frame.data, frame.linesize, 0, frame.height, scaled_->data, scaled_->linesize) > 0;
    return scaled && sws_scale(convert_, scaled_->data, scaled_->linesize, 0, size.height(), planes, strides) > 0
               ? image
               : QImage();
  }
  if (sliced) {
    AVFrame* target = av_frame_alloc();
    if (!target) return {};
    target->buf[0] = av_buffer_create(pixels, static_cast<std::size_t>(image.sizeInBytes()), [](void*, uint8_t*) {},
                                      nullptr, 0);
    target->data[0] = pixels;
    target->linesize[0] = static_cast<int>(image.bytesPerLine());
    target->width = size.width();
    target->height = size.height();
    target->format = AV_PIX_FMT_RGB32;
    const int done = target->buf[0] ? sws_scale_frame(sws_, target, &frame) : -1;
    av_frame_free(&target);
    return done < 0 ? QImage() : image;
  }
  if (sws_scale(sws_, frame.data, frame.linesize, 0, frame.height, planes, strides) <= 0) return {};
  return image;
}

void FrameScaler::setMemory(std::shared_ptr<PixelMemory> memory) {
  memory_ = std::move(memory);
  images_ = {};
}

// Slices on threads pay only for large pictures: a small one is drawn sooner
// than the threads wake. The pass over a 2160p picture takes its own size's
// slices, which let a busy machine's share of the cores keep it in time;
// libswscale then draws the halved picture as the 1080p it is, on one
// thread: at four it cost twice the CPU for no less time.
int FrameScaler::threadsFor(int width, int height, QSize size) {
  const std::int64_t pixels =
      std::max<std::int64_t>(std::int64_t{width} * height, std::int64_t{size.width()} * size.height());
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<int>(std::clamp<std::int64_t>(pixels / kPixelsPerThread, 1, std::min(cores, kMaxThreads)));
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
  const qsizetype stride = (qsizetype{size.width()} * 4 + kRowAlign - 1) / kRowAlign * kRowAlign;
  const std::size_t bytes = static_cast<std::size_t>(stride * size.height()) + kTailPadding;
  if (memory_) {
    if (QImage image = memory_->allocate(size, stride, bytes); !image.isNull()) {
      pixels = image.bits();
      images_[nextImage_++ % images_.size()] = image;
      return image;
    }
  }
  auto* buffer = static_cast<uchar*>(av_malloc(bytes));
  if (!buffer) return {};
  QImage image(buffer, size.width(), size.height(), stride, QImage::Format_RGB32, av_free, buffer);
  pixels = buffer;
  images_[nextImage_++ % images_.size()] = image;
  return image;
}

}  // namespace mci

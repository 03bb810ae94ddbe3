// Pictures of every small size, and a few large odd ones, through the scaler
// the devices draw with: into their own size, an odd window and the strip.
#include <gtest/gtest.h>

#include <QImage>
#include <QSize>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "picture_fixture.h"
#include "video/frame_scaler.h"
#include "video/picture_pass.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

Frame allocFrame(AVPixelFormat format, int width, int height) {
  Frame frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  return frame;
}

// The top half black, the bottom half white; chroma neutral.
Frame makeFrame(AVPixelFormat format, int width, int height) {
  Frame frame = allocFrame(format, width, height);
  if (!frame) return nullptr;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const bool full = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P;
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? height : AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
    for (int y = 0; y < rows; ++y) {
      const bool bottom = plane == 0 ? y >= height / 2 : false;
      const int value = plane ? 128 : bottom ? (full ? 255 : 235) : (full ? 0 : 16);
      std::fill_n(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane],
                  frame->linesize[plane], static_cast<uint8_t>(value));
    }
  }
  return frame;
}

std::vector<QSize> pictureSizes() {
  std::vector<QSize> sizes;
  for (int i = 1; i <= 65; ++i) {
    sizes.emplace_back(i, i);
    sizes.emplace_back(i, 66 - i);
    sizes.emplace_back(i, i * 7 % 65 + 1);
  }
  for (const QSize big : {QSize(1919, 1079), QSize(4097, 9), QSize(9, 4097), QSize(3841, 2161)}) sizes.push_back(big);
  return sizes;
}

TEST(FrameScaler, EverySizeIntoItsOwnAnOddAndTheStrip) {
  mci::FrameScaler scaler;
  for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P}) {
    for (const QSize picture : pictureSizes()) {
      const Frame frame = makeFrame(format, picture.width(), picture.height());
      ASSERT_TRUE(frame);
      const QSize odd(picture.width() * 3 / 2 + 1, picture.height() + 3);
      for (const QSize to : {picture, odd, QSize(1, 1), QSize(1, 5)}) {
        SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(format) << ' ' << picture.width() << 'x'
                                        << picture.height() << " into " << to.width() << 'x' << to.height());
        const QImage image = scaler.render(*frame, to);
        ASSERT_EQ(image.size(), to);
        ASSERT_EQ(image.format(), QImage::Format_RGB32);
        if (picture.height() < 4 || to.height() < 4) continue;
        EXPECT_LT(qGray(image.pixel(0, 0)), 64);
        EXPECT_LT(qGray(image.pixel(to.width() - 1, 0)), 64);
        EXPECT_GT(qGray(image.pixel(0, to.height() - 1)), 192);
        EXPECT_GT(qGray(image.pixel(to.width() - 1, to.height() - 1)), 192);
      }
    }
  }
}

// The images handed out stay whole while the scaler goes on drawing.
TEST(FrameScaler, AnImageHeldElsewhereIsNotDrawnOver) {
  mci::FrameScaler scaler;
  const Frame frame = makeFrame(AV_PIX_FMT_YUV420P, 602, 450);
  std::vector<QImage> held;
  for (int i = 0; i < 5; ++i) held.push_back(scaler.render(*frame, QSize(602, 450)));
  for (std::size_t i = 0; i < held.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(held[i].constBits(), held[j].constBits());
}

TEST(FrameScaler, NothingToDrawGivesNoImage) {
  mci::FrameScaler scaler;
  AVFrame* empty = av_frame_alloc();
  EXPECT_TRUE(scaler.render(*empty, QSize(10, 10)).isNull());
  av_frame_free(&empty);
  const Frame frame = makeFrame(AV_PIX_FMT_YUV420P, 16, 16);
  EXPECT_TRUE(scaler.render(*frame, QSize(0, 10)).isNull());
}

struct CodecFree {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// A picture whose colours change along both axes, each channel its own way,
// so that a column or a chroma sample out of place shows.
Frame makePattern(AVPixelFormat format, int width, int height) {
  Frame frame = allocFrame(format, width, height);
  if (!frame) return nullptr;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  for (int plane = 0; plane < 3; ++plane) {
    const int columns = plane == 0 ? width : AV_CEIL_RSHIFT(width, desc->log2_chroma_w);
    const int rows = plane == 0 ? height : AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
      for (int x = 0; x < columns; ++x) {
        const int value = plane == 0 ? 40 + 180 * x / std::max(columns - 1, 1) - 20 * (y & 1)
                          : plane == 1 ? 60 + 140 * y / std::max(rows - 1, 1)
                                       : 200 - 150 * x / std::max(columns - 1, 1);
        row[x] = static_cast<uint8_t>(value);
      }
    }
  }
  return frame;
}

// `picture` through `encoder` and back through its decoder: a frame as a file
// of that kind carries it, with the decoder's own layout and colour detail.
Frame roundTrip(const char* encoder, const AVFrame& picture) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  if (!codec) return nullptr;
  std::unique_ptr<AVCodecContext, CodecFree> encode(avcodec_alloc_context3(codec));
  encode->width = picture.width;
  encode->height = picture.height;
  encode->pix_fmt = static_cast<AVPixelFormat>(picture.format);
  encode->time_base = {1, 25};
  encode->color_range = AVCOL_RANGE_JPEG;
  if (std::string_view(encoder) == "libx264") {
    encode->color_range = AVCOL_RANGE_MPEG;
    encode->colorspace = AVCOL_SPC_BT709;
    av_opt_set(encode->priv_data, "preset", "ultrafast", 0);
    av_opt_set(encode->priv_data, "crf", "10", 0);
  } else {
    encode->qmin = encode->qmax = 2;
    encode->flags |= AV_CODEC_FLAG_QSCALE;
    encode->global_quality = 2 * FF_QP2LAMBDA;
  }
  if (avcodec_open2(encode.get(), codec, nullptr) < 0) return nullptr;
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (avcodec_send_frame(encode.get(), &picture) < 0 || avcodec_send_frame(encode.get(), nullptr) < 0 ||
      avcodec_receive_packet(encode.get(), packet.get()) < 0)
    return nullptr;
  std::unique_ptr<AVCodecContext, CodecFree> decode(avcodec_alloc_context3(avcodec_find_decoder(codec->id)));
  if (avcodec_open2(decode.get(), decode->codec, nullptr) < 0) return nullptr;
  Frame frame(av_frame_alloc());
  if (avcodec_send_packet(decode.get(), packet.get()) < 0 || avcodec_send_packet(decode.get(), nullptr) < 0 ||
      avcodec_receive_frame(decode.get(), frame.get()) < 0)
    return nullptr;
  return frame;
}

// The same frame as libswscale itself converts it, at its own size unless
// told: bilinear, the frame's matrix and range, into the byte order of RGB32.
QImage reference(const AVFrame& frame, QSize size = {}) {
  if (size.isEmpty()) size = QSize(frame.width, frame.height);
  bool full = frame.color_range == AVCOL_RANGE_JPEG;
  auto format = static_cast<AVPixelFormat>(frame.format);
  if (format == AV_PIX_FMT_YUVJ420P) full = true, format = AV_PIX_FMT_YUV420P;
  if (format == AV_PIX_FMT_YUVJ422P) full = true, format = AV_PIX_FMT_YUV422P;
  SwsContext* sws = sws_getContext(frame.width, frame.height, format, size.width(), size.height(), AV_PIX_FMT_RGB32,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws) return {};
  const int* table = sws_getCoefficients(frame.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
  sws_setColorspaceDetails(sws, table, full ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);
  // Room for the vector code's stores past the row and the picture.
  QImage image(size.width() + 64, size.height() + 4, QImage::Format_RGB32);
  uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  sws_scale(sws, frame.data, frame.linesize, 0, frame.height, planes, strides);
  sws_freeContext(sws);
  return image.copy(0, 0, size.width(), size.height());
}

using fixture::meanError;

// Every narrow width as files carry it, drawn at its own size, against the
// conversion of the same frame by libswscale alone.
TEST(FrameScaler, NarrowPicturesConvertAsTheLibraryDoes) {
  struct Kind {
    const char* encoder;
    AVPixelFormat format;
    int step;  // 4:2:0 H.264 has even widths only
  };
  const Kind kinds[] = {{"mjpeg", AV_PIX_FMT_YUVJ420P, 1},
                        {"mjpeg", AV_PIX_FMT_YUVJ422P, 1},
                        {"libx264", AV_PIX_FMT_YUV420P, 2},
                        {"libx264", AV_PIX_FMT_YUV444P, 1}};
  mci::FrameScaler scaler;
  for (const Kind& kind : kinds) {
    if (!avcodec_find_encoder_by_name(kind.encoder)) {
      ADD_FAILURE() << "no " << kind.encoder << " encoder";
      continue;
    }
    for (int width = kind.step; width <= 65; width += kind.step) {
      SCOPED_TRACE(testing::Message() << kind.encoder << ' ' << av_get_pix_fmt_name(kind.format) << " width " << width);
      const Frame picture = makePattern(kind.format, width, 24);
      ASSERT_TRUE(picture);
      const Frame frame = roundTrip(kind.encoder, *picture);
      ASSERT_TRUE(frame);
      const QImage expected = reference(*frame);
      const QImage image = scaler.render(*frame, QSize(width, 24));
      ASSERT_EQ(image.size(), expected.size());
      EXPECT_LE(meanError(image, expected), 2.0);
    }
  }
}

// A picture shrunk a little, as 1080p is into a window a little smaller than
// the screen, or a lot, as 2160p is there, looks as libswscale's bilinear
// filter draws it, whichever way the scaler draws it.
TEST(FrameScaler, ShrunkPicturesLookAsBilinearFilteringDrawsThem) {
  struct Case {
    QSize from, to;
  };
  mci::FrameScaler scaler;
  for (const Case c : {Case{{1920, 1080}, {1874, 1055}}, Case{{640, 480}, {600, 450}},
                      Case{{640, 480}, {520, 390}}, Case{{1280, 720}, {640, 360}},
                      Case{{3840, 2160}, {1874, 1055}}, Case{{1921, 1081}, {640, 360}}}) {
    SCOPED_TRACE(testing::Message() << c.from.width() << 'x' << c.from.height() << " to " << c.to.width() << 'x'
                                    << c.to.height());
    const Frame frame = makePattern(AV_PIX_FMT_YUV420P, c.from.width(), c.from.height());
    ASSERT_TRUE(frame);
    const QImage image = scaler.render(*frame, c.to);
    ASSERT_EQ(image.size(), c.to);
    EXPECT_LE(meanError(image, reference(*frame, c.to)), 2.0);
  }
}

}  // namespace

// Each picture drawn is that picture, not the last one, whichever way the
// scaler splits the work.
TEST(FrameScaler, EachPictureDrawnIsItsOwn) {
  mci::FrameScaler scaler;
  for (const QSize picture : {QSize(640, 360), QSize(1920, 1080), QSize(3840, 2160)}) {
    for (const QSize to : {QSize(64, 48), QSize(1280, 720), picture}) {
      SCOPED_TRACE(testing::Message() << picture.width() << 'x' << picture.height() << " into " << to.width() << 'x'
                                      << to.height());
      for (const int luma : {16, 235, 100}) {
        const Frame frame = makeFrame(AV_PIX_FMT_YUV420P, picture.width(), picture.height());
        ASSERT_TRUE(frame);
        for (int y = 0; y < picture.height(); ++y)
          std::fill_n(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0], picture.width(),
                      static_cast<uint8_t>(luma));
        const QImage image = scaler.render(*frame, to);
        ASSERT_FALSE(image.isNull());
        const int grey = std::lround((luma - 16) * 255.0 / 219.0);
        for (const QPoint at : {QPoint(0, 0), QPoint(to.width() / 2, to.height() / 2),
                                QPoint(to.width() - 1, to.height() - 1)})
          EXPECT_NEAR(qGreen(image.pixel(at)), grey, 8) << "luma " << luma;
      }
    }
  }
}

// The extremes of more than 8 bits, brought down to 8 on the way (a
// picture halved or turned first), keep their colour: the brightest luma
// and the strongest chroma of full range, of 10 and 12 bits, drawn as
// libswscale draws the same frame alone.
TEST(FrameScaler, TheDeepestSamplesKeepTheirColourBroughtDownTo8Bits) {
  struct Case {
    AVPixelFormat format;
    int y, u, v;  // of 1023 (of 4095 at 12 bits)
  };
  mci::FrameScaler scaler;
  for (const Case c : {Case{AV_PIX_FMT_YUV420P10LE, 1023, 512, 512}, Case{AV_PIX_FMT_YUV420P10LE, 1022, 1023, 1023},
                       Case{AV_PIX_FMT_YUV420P10LE, 0, 1023, 0}, Case{AV_PIX_FMT_YUV444P12LE, 4095, 4095, 2048}}) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(c.format);
    for (const bool turned : {false, true}) {
      SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(c.format) << " Y " << c.y << " U " << c.u << " V " << c.v
                                      << (turned ? " turned" : " halved"));
      const Frame frame = allocFrame(c.format, 640, 360);
      ASSERT_TRUE(frame);
      frame->color_range = AVCOL_RANGE_JPEG;
      if (turned) {
        AVFrameSideData* side = av_frame_new_side_data(frame.get(), AV_FRAME_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
        ASSERT_TRUE(side);
        av_display_rotation_set(reinterpret_cast<int32_t*>(side->data), 180);
      }
      for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane ? AV_CEIL_RSHIFT(360, desc->log2_chroma_h) : 360;
        for (int y = 0; y < rows; ++y)
          std::fill_n(reinterpret_cast<uint16_t*>(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane]),
                      frame->linesize[plane] / 2, static_cast<uint16_t>(plane == 0 ? c.y : plane == 1 ? c.u : c.v));
      }
      const QSize to = turned ? QSize(640, 360) : QSize(320, 180);
      const QImage image = scaler.render(*frame, to);
      ASSERT_EQ(image.size(), to);
      EXPECT_LE(meanError(image, reference(*frame, to)), 2.0);
    }
  }
}

// The halving pass is exactly the rounded mean of each two by two, its last
// odd column and row standing in for their missing neighbours, at every
// depth it brings down to 8 bits or keeps, whatever a row's length.
TEST(FrameScaler, TheHalvingPassIsTheRoundedMeanOfEachFour) {
  std::srand(7);
  for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P12LE, AV_PIX_FMT_YUV444P16LE,
                                     AV_PIX_FMT_YUV420P}) {
    for (const bool keep : {false, true}) {
      for (const QSize size : {QSize(3840, 4), QSize(197, 9), QSize(130, 66)}) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        const int depth = desc->comp[0].depth;
        SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(format) << (keep ? " kept" : " to 8 bits") << ' '
                                        << size.width() << 'x' << size.height());
        const Frame frame = allocFrame(format, size.width(), size.height());
        ASSERT_TRUE(frame);
        const auto sample = [&](int plane, int x, int y) {
          const uint8_t* row = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
          return depth > 8 ? reinterpret_cast<const uint16_t*>(row)[x] : row[x];
        };
        for (int plane = 0; plane < 3; ++plane)
          for (int y = 0; y < (plane ? AV_CEIL_RSHIFT(size.height(), desc->log2_chroma_h) : size.height()); ++y)
            for (int x = 0; x < frame->linesize[plane] / (depth > 8 ? 2 : 1); ++x) {
              uint8_t* row = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
              const int value = std::rand() % (1 << depth);
              if (depth > 8)
                reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(value);
              else
                row[x] = static_cast<uint8_t>(value);
            }
        const Frame halved(av_frame_alloc());
        mci::PassPlan plan;
        ASSERT_TRUE(mci::preparePass(*frame, *halved, {}, true, keep, plan));
        mci::passRows(plan, 0, plan.chromaRows);
        const int shift = keep ? 0 : depth - 8;
        int wrong = 0;
        for (int plane = 0; plane < 3; ++plane) {
          const int cw = plane ? desc->log2_chroma_w : 0, ch = plane ? desc->log2_chroma_h : 0;
          const int width = AV_CEIL_RSHIFT(size.width(), cw), height = AV_CEIL_RSHIFT(size.height(), ch);
          for (int y = 0; y < AV_CEIL_RSHIFT(halved->height, ch); ++y)
            for (int x = 0; x < AV_CEIL_RSHIFT(halved->width, cw); ++x) {
              const int xb = std::min(2 * x + 1, width - 1), yb = std::min(2 * y + 1, height - 1);
              const int sum = sample(plane, 2 * x, 2 * y) + sample(plane, xb, 2 * y) + sample(plane, 2 * x, yb) +
                              sample(plane, xb, yb);
              const int want = std::min((sum + (2 << shift)) >> (shift + 2), keep ? 65535 : 255);
              const uint8_t* row = halved->data[plane] + static_cast<std::ptrdiff_t>(y) * halved->linesize[plane];
              const int got = keep && depth > 8 ? reinterpret_cast<const uint16_t*>(row)[x] : row[x];
              wrong += got != want;
            }
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

namespace {

// Hands out images on buffers of its own, as the display's shared memory
// does, and remembers each; refuses once `left` runs out.
class CountedMemory final : public mci::PixelMemory {
 public:
  explicit CountedMemory(int left) : left_(left) {}
  QImage allocate(QSize size, qsizetype stride, std::size_t bytes) override {
    if (left_-- <= 0) return {};
    auto* buffer = new std::vector<uchar>(bytes, 0xAB);
    given.push_back(buffer->data());
    return QImage(buffer->data(), size.width(), size.height(), stride, QImage::Format_RGB32,
                  [](void* info) { delete static_cast<std::vector<uchar>*>(info); }, buffer);
  }
  std::vector<const uchar*> given;

 private:
  int left_;
};

}  // namespace

// Frames drawn into the memory the display reads are drawn there, whole,
// each into a buffer nobody else holds; when that memory gives out the
// scaler draws into its own, as it does with none.
TEST(FrameScaler, DrawsIntoTheMemoryItIsGiven) {
  for (const QSize picture : {QSize(320, 240), QSize(1920, 1080)}) {
    for (const QSize to : {picture, QSize(1873, 1055), QSize(33, 17)}) {
      SCOPED_TRACE(testing::Message() << picture.width() << 'x' << picture.height() << " into " << to.width() << 'x'
                                      << to.height());
      const Frame frame = makeFrame(AV_PIX_FMT_YUV420P, picture.width(), picture.height());
      ASSERT_TRUE(frame);
      mci::FrameScaler own;
      const QImage expected = own.render(*frame, to);
      auto memory = std::make_shared<CountedMemory>(3);
      mci::FrameScaler scaler;
      scaler.setMemory(memory);
      std::vector<QImage> held;
      for (int i = 0; i < 5; ++i) held.push_back(scaler.render(*frame, to));
      ASSERT_EQ(memory->given.size(), 3u);
      for (std::size_t i = 0; i < held.size(); ++i) {
        ASSERT_EQ(held[i].size(), to);
        const bool inMemory = std::find(memory->given.begin(), memory->given.end(), held[i].constBits()) !=
                              memory->given.end();
        EXPECT_EQ(inMemory, i < 3) << "image " << i;
        EXPECT_EQ(held[i], expected) << "image " << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(held[i].constBits(), held[j].constBits());
      }
    }
  }
}

namespace {

// SMPTE ST 2084: light in cd/m2 to its signal and back.
constexpr double kM1 = 2610.0 / 16384, kM2 = 2523.0 / 4096 * 128;
constexpr double kC1 = 3424.0 / 4096, kC2 = 2413.0 / 4096 * 32, kC3 = 2392.0 / 4096 * 32;

double pqSignal(double light) {
  const double y = std::pow(light / 10000, kM1);
  return std::pow((kC1 + kC2 * y) / (1 + kC3 * y), kM2);
}

double pqLight(double signal) {
  const double p = std::pow(signal, 1 / kM2);
  return 10000 * std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), 1 / kM1);
}

}  // namespace

// HDR10 greys from black to the reference white, down the picture so that
// every band of rows holds others, with the content light level at that
// white: each row is shown at the screen's signal for its light, the
// shadows too, whatever the chroma layout, an odd size, and whether the
// picture is halved first.
TEST(FrameScaler, HdrGreysShowAtTheirLightInEveryLayout) {
  struct Case {
    AVPixelFormat format;
    QSize from, to;
  };
  constexpr double kWhite = 203;
  const int white = static_cast<int>(std::lround(64 + 876 * pqSignal(kWhite)));
  mci::FrameScaler scaler;
  for (const Case c : {Case{AV_PIX_FMT_YUV420P10LE, {3840, 2160}, {1874, 1055}},
                       Case{AV_PIX_FMT_YUV420P10LE, {3841, 2161}, {1000, 562}},
                       Case{AV_PIX_FMT_YUV420P10LE, {1920, 1080}, {1920, 1080}},
                       Case{AV_PIX_FMT_YUV422P10LE, {3840, 2160}, {1280, 720}},
                       Case{AV_PIX_FMT_YUV444P12LE, {1281, 721}, {640, 360}}}) {
    SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(c.format) << ' ' << c.from.width() << 'x'
                                    << c.from.height() << " to " << c.to.width() << 'x' << c.to.height());
    const Frame frame = allocFrame(c.format, c.from.width(), c.from.height());
    ASSERT_TRUE(frame);
    frame->color_trc = AVCOL_TRC_SMPTE2084;
    frame->color_primaries = AVCOL_PRI_BT2020;
    frame->colorspace = AVCOL_SPC_BT2020_NCL;
    AVContentLightMetadata* light = av_content_light_metadata_create_side_data(frame.get());
    ASSERT_TRUE(light);
    light->MaxCLL = light->MaxFALL = static_cast<unsigned>(kWhite);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(c.format);
    const int unit = 1 << (desc->comp[0].depth - 10);
    const auto code = [&](double y) { return 64 + (white - 64) * y / (c.from.height() - 1); };
    for (int plane = 0; plane < 3; ++plane) {
      const int rows = plane ? AV_CEIL_RSHIFT(c.from.height(), desc->log2_chroma_h) : c.from.height();
      for (int y = 0; y < rows; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane]);
        std::fill_n(row, frame->linesize[plane] / 2,
                    static_cast<uint16_t>(plane ? 512 * unit : std::lround(code(y) * unit)));
      }
    }
    const QImage image = scaler.render(*frame, c.to);
    ASSERT_EQ(image.size(), c.to);
    double worst = 0;
    for (int y = 0; y < image.height(); ++y) {
      // The row's light where its centre falls in the picture, on BT.1886's curve.
      const double at = std::clamp((y + 0.5) * c.from.height() / image.height() - 0.5, 0.0, c.from.height() - 1.0);
      const double expected = 255 * std::pow(std::min(pqLight((code(at) - 64) / 876) / kWhite, 1.0), 1 / 2.4);
      double sum[3] = {};
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        sum[0] += qRed(pixel), sum[1] += qGreen(pixel), sum[2] += qBlue(pixel);
      }
      for (const double channel : sum) worst = std::max(worst, std::abs(channel / image.width() - expected));
    }
    // A code of the source is up to three of the screen's in the shadows.
    EXPECT_LE(worst, 4.0);
  }
}

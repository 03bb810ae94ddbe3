// Pictures of every small size, and a few large odd ones, through the scaler
// the devices draw with: into their own size, an odd window and the strip.
#include <gtest/gtest.h>

#include <QImage>
#include <QSize>
#include <memory>
#include <vector>

#include "video/frame_scaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace {

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// The top half black, the bottom half white; chroma neutral.
Frame makeFrame(AVPixelFormat format, int width, int height) {
  Frame frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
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

}  // namespace

// A film whose frames are marked interlaced is shown with its fields woven
// whole, in the picture's own window; a progressive film is shown untouched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdlib>

#include "ffmpeg_fixture.h"
#include "layer_device.h"
#include "mci.h"

namespace {

using namespace mci;
using namespace layer;

// How much each row stands out from the two around it, as the teeth of two
// fields from different moments do: the mean of |2 Y(y) - Y(y-1) - Y(y+1)|.
double combEnergy(const QImage& shown) {
  const QImage grey = shown.convertToFormat(QImage::Format_Grayscale8);
  double sum = 0;
  for (int y = 1; y + 1 < grey.height(); ++y) {
    const uchar *above = grey.constScanLine(y - 1), *row = grey.constScanLine(y), *below = grey.constScanLine(y + 1);
    for (int x = 0; x < grey.width(); ++x) sum += std::abs(2 * row[x] - above[x] - below[x]);
  }
  return sum / (static_cast<double>(grey.width()) * (grey.height() - 2));
}

QWidget* ownWindow(const QString& caption) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == caption) return w;
  return nullptr;
}

class Deinterlacing : public fixture::FfmpegSuite<Deinterlacing, layer::DeviceTest> {
 public:
  // A moving picture of fine detail at 50 pictures a second: woven two by two
  // into 25 interlaced frames (top field first), or taken one in two.
  static bool makeFiles() {
    const QStringList moving{"-f", "lavfi", "-i", "testsrc2=s=720x576:r=50:d=2"};
    return fixture::ffmpeg(moving + QStringList{"-vf", "tinterlace=mode=interleave_top,setfield=tff", "-c:v",
                                                "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-b:v", "8M"},
                           path("interlaced.mpg")) &&
           fixture::ffmpeg(moving + QStringList{"-vf", "fps=25", "-c:v", "mpeg2video", "-b:v", "8M"},
                           path("progressive.mpg"));
  }

 protected:
  // The comb of the frame at `ms`, shown with the deinterlacing as `on` says.
  double combAt(DeviceId id, QWidget* own, std::int64_t ms, bool on) {
    EXPECT_EQ(deinterlace(id, on), MCIERR_NONE);
    // From elsewhere, so that the frame is decoded anew under the switch.
    EXPECT_EQ(seek(id, ms + 400), MCIERR_NONE);
    const QImage before = own->grab().toImage();
    EXPECT_TRUE(QTest::qWaitFor([&] { return own->grab().toImage() != before; }, kTimeoutMs));
    EXPECT_EQ(seek(id, ms), MCIERR_NONE);
    const QImage elsewhere = own->grab().toImage();
    EXPECT_TRUE(QTest::qWaitFor([&] { return own->grab().toImage() != elsewhere; }, kTimeoutMs));
    return combEnergy(own->grab().toImage());
  }
};

TEST_F(Deinterlacing, InterlacedFramesLoseTheirCombAndProgressiveOnesAreUntouched) {
  struct Shown {
    double on, off;
  };
  const auto shown = [&](const char* file) {
    const DeviceId id = openAs(path(file), "mpegvideo");
    EXPECT_EQ(window(id, nullptr), MCIERR_NONE);
    QWidget* own = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (own = ownWindow(QString::fromLatin1(file))) != nullptr; }, kTimeoutMs));
    Shown comb{};
    if (own) comb = {combAt(id, own, 800, true), combAt(id, own, 800, false)};
    close(id);
    return comb;
  };
  const Shown interlaced = shown("interlaced.mpg");
  const Shown progressive = shown("progressive.mpg");
  EXPECT_EQ(progressive.on, progressive.off) << "a progressive frame passes as it is";
  EXPECT_GT(interlaced.off, 1.5 * progressive.off) << "the fixture is combed";
  EXPECT_LE(interlaced.on, progressive.on * 1.1) << "woven whole, as combed as the progressive film";
}

}  // namespace

// What a film's own window shows, read back from the window, against what
// FFmpeg's command line decodes and converts of the same file at the same
// size: the narrowest pictures, turned pictures, and HDR mapped to the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ffmpeg_fixture.h"
#include "layer_device.h"
#include "mci.h"
#include "video/video_output.h"

namespace {

using namespace mci;

// Colours that change along both axes, each channel its own way.
const QString kColours = QStringLiteral("format=gbrp,geq=r='40+X*70+Y*3':g='230-Y*4':b='200-X*60-Y'");

class Picture : public fixture::FfmpegSuite<Picture, layer::DeviceTest> {
 public:
  static bool makeFiles() {
    bool ok = true;
    for (int width = 1; width <= 3; ++width)
      ok = ok && make(QStringLiteral("narrow%1.avi").arg(width),
                      {"-f", "lavfi", "-i", QStringLiteral("color=s=%1x48:r=25:d=0.4,%2").arg(width).arg(kColours),
                       "-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"});
    return ok;
  }

 protected:
  static bool make(const QString& name, const QStringList& args) {
    return static_cast<bool>(fixture::ffmpeg(args, path(name.toLatin1().constData())));
  }

  // The picture the own window of a device on `name` shows, stopped at its first frame.
  QImage shown(const char* name) {
    DeviceId id = 0;
    if (open(path(name), id) != MCIERR_NONE) return {};
    if (layer::window(id, nullptr) != MCIERR_NONE) return {};
    VideoSurface* own = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == QString::fromLatin1(name)) own = qobject_cast<VideoSurface*>(w);
    if (!own || !QTest::qWaitForWindowExposed(own)) return {};
    // The first frame is on the window once the window is no longer black.
    QImage picture;
    const bool drawn = QTest::qWaitFor(
        [&] {
          picture = own->grab().toImage().copy(own->pictureRect()).convertToFormat(QImage::Format_RGB32);
          for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
              if (qGray(picture.pixel(x, y)) > 8) return true;
          return false;
        },
        layer::kTimeoutMs);
    return drawn ? picture : QImage();
  }

  // The first frame of `name` as FFmpeg's command line decodes it (turned as
  // its display matrix says) and converts it to `size`, bilinear.
  static QImage reference(const char* name, QSize size, const QString& filters = {}) {
    const QString raw = path(name) + QStringLiteral(".rgb");
    QString chain = QStringLiteral("scale=%1:%2:flags=bilinear").arg(size.width()).arg(size.height());
    if (!filters.isEmpty()) chain = filters + u',' + chain;
    if (!fixture::ffmpeg({"-i", path(name), "-frames:v", "1", "-vf", chain, "-f", "rawvideo", "-pix_fmt", "rgb24"},
                         raw, {path(name)}))
      return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() != qsizetype{size.width()} * size.height() * 3) return {};
    return QImage(reinterpret_cast<const uchar*>(bytes.constData()), size.width(), size.height(), size.width() * 3,
                  QImage::Format_RGB888)
        .convertToFormat(QImage::Format_RGB32);
  }
};

// The largest of the three channels' mean differences.
double meanError(const QImage& a, const QImage& b) {
  double sums[3] = {0, 0, 0};
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sums[0] += std::abs(qRed(p) - qRed(q));
      sums[1] += std::abs(qGreen(p) - qGreen(q));
      sums[2] += std::abs(qBlue(p) - qBlue(q));
    }
  return *std::max_element(sums, sums + 3) / (a.width() * a.height());
}

// A picture narrower than the one-pixel strip's cut-off is a picture all the
// same: decoded whole, not as the strip's keyframes at the least detail.
TEST_F(Picture, TheNarrowestPicturesShowTheirColours) {
  for (const char* name : {"narrow1.avi", "narrow2.avi", "narrow3.avi"}) {
    SCOPED_TRACE(name);
    const QImage image = shown(name);
    ASSERT_FALSE(image.isNull());
    const QImage expected = reference(name, image.size());
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(image.width(), name[6] - '0');
    EXPECT_LE(meanError(image, expected), 2.0);
    closeAll();
  }
}

}  // namespace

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
#include <string_view>
#include <utility>

#include "ffmpeg_fixture.h"
#include "layer_device.h"
#include "picture_fixture.h"
#include "mci.h"
#include "video/video_output.h"

namespace {

using namespace mci;

// Colours that change along both axes, each channel its own way.
const QString kColours = QStringLiteral("format=gbrp,geq=r='40+X*70+Y*3':g='230-Y*4':b='200-X*60-Y'");
const QString kPhone = QStringLiteral("testsrc2=s=640x480:r=25:d=0.4");
const QString kHdrSource = QStringLiteral("testsrc2=s=3840x2160:r=25:d=0.4");

class Picture : public fixture::FfmpegSuite<Picture, layer::DeviceTest> {
 public:
  static bool makeFiles() {
    bool ok = true;
    for (int width = 1; width <= 3; ++width)
      ok = ok && make(QStringLiteral("narrow%1.avi").arg(width),
                      {"-f", "lavfi", "-i", QStringLiteral("color=s=%1x48:r=25:d=0.4,%2").arg(width).arg(kColours),
                       "-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"});
    // A phone's film, landscape as coded, turned by its stream's display
    // matrix, or by the orientation message of its H.264 stream.
    ok = ok && make(QStringLiteral("coded.mp4"), {"-f", "lavfi", "-i", kPhone, "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    for (const char* turn : {"90", "180", "270"})
      ok = ok && remux("coded.mp4", QStringLiteral("phone%1.mp4").arg(turn),
                       {"-c", "copy", "-metadata:s:v:0", QStringLiteral("rotate=%1").arg(turn)});
    ok = ok && remux("coded.mp4", QStringLiteral("message90.mp4"),
                     {"-c", "copy", "-bsf:v", "h264_metadata=display_orientation=insert:rotate=90"});
    // HDR10 made from an SDR picture, its white at the reference white, which
    // is also its content light level.
    ok = ok && make(QStringLiteral("hdr10.mp4"),
                    {"-f", "lavfi", "-i", kHdrSource, "-vf",
                     "format=gbrp,zscale=tin=709:pin=709:t=smpte2084:p=bt2020:m=bt2020nc:r=limited:npl=203,"
                     "format=yuv420p10le",
                     "-c:v", "libx265", "-preset", "ultrafast", "-crf", "12", "-tag:v", "hvc1", "-x265-params",
                     "log-level=error:hdr10=1:max-cll=203,203:colorprim=bt2020:transfer=smpte2084:"
                     "colormatrix=bt2020nc"});
    return ok;
  }

 protected:
  static bool make(const QString& name, const QStringList& args) {
    return static_cast<bool>(fixture::ffmpeg(args, path(name.toLatin1().constData())));
  }
  static bool remux(const char* from, const QString& name, const QStringList& args) {
    return static_cast<bool>(fixture::ffmpeg(QStringList{"-i", path(from)} + args, path(name.toLatin1().constData()),
                                             {path(from)}));
  }

  // The picture the own window of a device on `name` shows, stopped at its first frame.
  QImage shown(const char* name) {
    DeviceId id = 0;
    if (open(path(name), id) != MCIERR_NONE) return {};
    if (layer::window(id, nullptr) != MCIERR_NONE) return {};
    auto* own = qobject_cast<VideoSurface*>(fixture::pictureWindow(QString::fromLatin1(name)));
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
  // its stream's display matrix says) and converts it to `size`, bilinear.
  static QImage reference(const char* name, QSize size) {
    return converted({"-i", path(name)}, path(name) + QStringLiteral(".rgb"), size, {path(name)});
  }
  // The first picture of a lavfi `source` at `size`.
  static QImage source(const QString& source, QSize size) {
    return converted({"-f", "lavfi", "-i", source}, path("source.rgb"), size);
  }
  static QImage converted(const QStringList& input, const QString& raw, QSize size, const QStringList& files = {}) {
    const QString chain = QStringLiteral("scale=%1:%2:flags=bilinear").arg(size.width()).arg(size.height());
    if (!fixture::ffmpeg(input + QStringList{"-frames:v", "1", "-vf", chain, "-f", "rawvideo", "-pix_fmt", "rgb24"},
                         raw, files))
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

using fixture::meanError;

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

// Turned as FFmpeg's own decode turns it, in a window of the turned shape,
// whether the container or the stream says so.
TEST_F(Picture, APhonesFilmIsShownTurnedUpright) {
  const std::pair<const char*, const char*> cases[] = {
      {"phone90.mp4", "phone90.mp4"}, {"phone180.mp4", "phone180.mp4"}, {"phone270.mp4", "phone270.mp4"},
      {"message90.mp4", "phone90.mp4"}};
  for (const auto& [name, turnedAs] : cases) {
    SCOPED_TRACE(name);
    const QImage image = shown(name);
    ASSERT_FALSE(image.isNull());
    const bool portrait = std::string_view(turnedAs) != "phone180.mp4";
    EXPECT_EQ(image.height() > image.width(), portrait) << image.width() << 'x' << image.height();
    const QImage expected = reference(turnedAs, image.size());
    ASSERT_FALSE(expected.isNull());
    EXPECT_LE(meanError(image, expected), 2.0);
    closeAll();
  }
}

// HDR10 is shown as the SDR picture it was made from, far nearer it than
// its raw signal, and plays to its end.
TEST_F(Picture, HdrIsShownAsTheSdrItWasMadeFrom) {
  const QImage image = shown("hdr10.mp4");
  ASSERT_FALSE(image.isNull());
  const QImage original = source(kHdrSource, image.size());
  const QImage raw = reference("hdr10.mp4", image.size());
  ASSERT_FALSE(original.isNull());
  ASSERT_FALSE(raw.isNull());
  const double error = meanError(image, original);
  EXPECT_LE(error, 12.0);
  EXPECT_GE(meanError(raw, original) - error, 25.0) << "mapped " << error;
  closeAll();
  layer::Device film;
  ASSERT_EQ(film.open(path("hdr10.mp4")), MCIERR_NONE);
  EXPECT_EQ(film.playToEnd(), Notice::Successful);
}

}  // namespace

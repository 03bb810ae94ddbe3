// Where a video's own window goes and where its picture lies in it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cstdlib>

#include "video/video_output.h"
#include "video/window_fit.h"

namespace {

using mci::fitWindow;

// Width over height of `a` and `b` agree to within a pixel of rounding.
::testing::AssertionResult sameAspect(QSize a, QSize b) {
  const double slack = 1.0 / std::min(a.height(), a.width()) + 1e-9;
  const double ra = static_cast<double>(a.width()) / a.height(), rb = static_cast<double>(b.width()) / b.height();
  if (std::abs(ra / rb - 1) <= slack) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a.width() << 'x' << a.height() << " vs " << b.width() << 'x' << b.height();
}

TEST(WindowFit, NaturalSizeWhenItFitsElseScaledDownInsideTheAvailableArea) {
  struct Case {
    QSize picture;
    QRect available;
    QMargins frame;
    QSize expected;
  };
  const QMargins decorated(4, 30, 4, 4);
  const Case cases[] = {
      {{1920, 1080}, {0, 0, 1280, 800}, {}, {1280, 720}},
      {{1920, 1080}, {0, 0, 1280, 800}, decorated, {1272, 715}},
      {{1920, 1080}, {0, 24, 1280, 776}, decorated, {1272, 715}},  // a panel at the top
      {{640, 480}, {0, 0, 1280, 800}, decorated, {640, 480}},       // fits: unscaled
      {{1280, 800}, {0, 0, 1280, 800}, {}, {1280, 800}},            // exactly
      {{800, 1400}, {0, 0, 1280, 800}, decorated, {437, 766}},      // portrait: the height bounds it
      {{1920, 1080}, {1280, 0, 1920, 1080}, decorated, {1859, 1046}},  // the second screen
      {{5000, 1}, {0, 0, 1280, 800}, {}, {1280, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture.width() << 'x' << c.picture.height() << " on " << c.available.x()
                                    << ',' << c.available.y() << ' ' << c.available.width() << 'x'
                                    << c.available.height());
    const QRect client = fitWindow(c.picture, c.available, c.frame);
    EXPECT_EQ(client.size(), c.expected);
    EXPECT_TRUE(c.available.contains(client.marginsAdded(c.frame))) << "the frame and title bar stay on the screen";
    if (c.expected.height() > 1) {
      EXPECT_TRUE(sameAspect(client.size(), c.picture));
    }
  }
}

// Clear of the main window where there is room, its title bar on the screen.
TEST(WindowFit, PlacedWhereItCoversLeastOfTheMainWindow) {
  const QRect screen(0, 0, 1280, 800);
  const QMargins frame(4, 30, 4, 4);
  struct Case {
    QSize picture;
    QRect main;
    QPoint expected;  // the client area's top left
  };
  const Case cases[] = {
      {{320, 240}, {386, 283, 508, 233}, {4, 30}},    // the top left corner is clear
      {{320, 240}, {0, 0, 508, 233}, {956, 30}},      // the main window there: the top right
      {{320, 240}, {0, 0, 1280, 400}, {4, 556}},      // a wide one: below it
      {{64, 48}, {}, {4, 30}},                        // no main window
  };
  for (const Case& c : cases) {
    const QRect client = fitWindow(c.picture, screen, frame, c.main);
    EXPECT_EQ(client.topLeft(), c.expected) << c.main.x() << ',' << c.main.y();
    EXPECT_FALSE(client.marginsAdded(frame).intersects(c.main));
  }
  // No room beside it: on the screen all the same, covering what it must.
  const QRect big = fitWindow({1920, 1080}, screen, frame, {386, 283, 508, 233});
  EXPECT_TRUE(screen.contains(big.marginsAdded(frame)));
}

TEST(WindowFit, SampleAspectWidensOrNarrowsTheCodedPicture) {
  struct Case {
    int width, height, num, den;
    QSize expected;
  };
  const Case cases[] = {
      {720, 576, 16, 15, {768, 576}},   // PAL 4:3
      {720, 576, 64, 45, {1024, 576}},  // PAL 16:9
      {720, 480, 10, 11, {655, 480}},   // NTSC 4:3
      {640, 480, 1, 1, {640, 480}},
      {640, 480, 0, 1, {640, 480}},     // unknown
      {640, 480, 5, 0, {640, 480}},     // absurd
      {1, 1, 1, 1000, {1, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mci::displaySize(c.width, c.height, c.num, c.den), c.expected) << c.width << 'x' << c.height << ' '
                                                                            << c.num << '/' << c.den;
}

TEST(WindowFit, LetterboxCentresThePictureWithBars) {
  EXPECT_EQ(mci::letterbox({1920, 1080}, {0, 0, 900, 300}), QRect(184, 0, 532, 300));
  EXPECT_EQ(mci::letterbox({64, 48}, {0, 0, 64, 300}), QRect(0, 126, 64, 48));
  EXPECT_EQ(mci::letterbox({64, 48}, {0, 0, 64, 48}), QRect(0, 0, 64, 48));
  // Scaled to an odd width or height: a column narrower, a row shorter,
  // unless the picture is small or at its own size, where it is drawn exactly.
  EXPECT_EQ(mci::letterbox({1920, 1080}, {0, 0, 1875, 1055}), QRect(0, 0, 1874, 1054));
  EXPECT_EQ(mci::letterbox({1080, 1920}, {0, 0, 1000, 1777}), QRect(1, 0, 998, 1776));
  EXPECT_EQ(mci::letterbox({1920, 1080}, {0, 0, 33, 100}), QRect(0, 41, 33, 18));
  EXPECT_EQ(mci::letterbox({1920, 1080}, {0, 0, 100, 57}), QRect(0, 0, 100, 56));
  EXPECT_EQ(mci::letterbox({601, 451}, {0, 0, 601, 451}), QRect(0, 0, 601, 451));
}

// The window made for a 1080p picture on this screen: inside it, aspect kept,
// and frames drawn at the picture's size within it, not the window's.
TEST(WindowFit, OwnWindowOfALargePictureFitsTheScreen) {
  mci::VideoOutput output(QStringLiteral("big"), QSize(1920, 1080));
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_LT(available.width(), 1920) << "the test screen must be smaller than the picture";
  QWidget* own = output.ownWindow();
  EXPECT_TRUE(available.contains(own->geometry()));
  EXPECT_TRUE(sameAspect(own->size(), QSize(1920, 1080)));
  ASSERT_EQ(output.setTarget(nullptr), mci::MCIERR_NONE);
  own->resize(900, 300);
  EXPECT_TRUE(QTest::qWaitFor([&] { return output.drawSize() == QSize(532, 300); }, 5000))
      << output.drawSize().width() << 'x' << output.drawSize().height();
}

}  // namespace

/*
 * Checks the gauge's value, drawing and accessibility. The value tests set a range and a progress
 * and read back the clamped number and the percentage text. The repaint test counts paint events
 * in a real window, while the drawing test grabs unshown gauges into images and samples their
 * pixels. The last test reads the same value through Qt's accessibility interface.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QEvent>
#include <QImage>
#include <QTest>

#include "gauge.h"

namespace {

TEST(Gauge, ProgressClampsIntoRange) {
  TGauge gauge;
  EXPECT_EQ(gauge.MinValue(), 0);
  EXPECT_EQ(gauge.MaxValue(), 100);
  EXPECT_EQ(gauge.Progress(), 0);
  EXPECT_EQ(gauge.Text(), QStringLiteral("0%"));
  struct Case {
    int set;
    int progress;
    const char* text;
  };
  const Case cases[] = {{42, 42, "42%"}, {-5, 0, "0%"}, {150, 100, "100%"}, {100, 100, "100%"}, {7, 7, "7%"}};
  for (const Case& c : cases) {
    gauge.setProgress(c.set);
    EXPECT_EQ(gauge.Progress(), c.progress) << c.set;
    EXPECT_EQ(gauge.Text(), QString::fromLatin1(c.text)) << c.set;
  }
}

// The percentage is the progress's share of the span: with 40 to 50, a progress of 45 is 5 of 10,
// so 50%.
TEST(Gauge, OtherRanges) {
  TGauge gauge;
  gauge.setProgress(90);
  gauge.setMaxValue(50);
  EXPECT_EQ(gauge.Progress(), 50) << "a narrower range clamps the progress";
  gauge.setMinValue(40);
  gauge.setProgress(45);
  EXPECT_EQ(gauge.Text(), QStringLiteral("50%"));
  gauge.setProgress(49);
  EXPECT_EQ(gauge.Text(), QStringLiteral("90%")) << "rounded down";

  // The span here is 4,000,000,000, more than a 32-bit int holds; the progress lies 3,000,000,000
  // above the minimum, hence 75%.
  TGauge wide;
  wide.setMinValue(-2000000000);
  wide.setMaxValue(2000000000);
  wide.setProgress(1000000000);
  EXPECT_EQ(wide.Text(), QStringLiteral("75%")) << "no overflow over a wide range";
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // Passing the event on to the base class lets the widget still paint; the filter only watches.
    return QObject::eventFilter(watched, event);
  }
};

// A sibling's repaint goes out with any dirty area of the gauge, so once the
// sibling has painted, the gauge has too if it asked to.
TEST(Gauge, RepaintsOnlyWhenTheShownPercentageChanges) {
  QWidget window;
  window.resize(400, 60);
  auto* gauge = new TGauge(&window);
  gauge->setGeometry(0, 0, 353, 17);
  // With 1000 steps, ten of them make one percent, so the progress can move while the shown text
  // stays the same.
  gauge->setMaxValue(1000);
  auto* sibling = new QWidget(&window);
  sibling->setGeometry(0, 30, 20, 20);
  PaintCounter gaugePaints;
  PaintCounter siblingPaints;
  gauge->installEventFilter(&gaugePaints);
  sibling->installEventFilter(&siblingPaints);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return gaugePaints.paints > 0 && siblingPaints.paints > 0; }, 5000));

  // Returns true once the sibling has painted again, false after five seconds. Waiting on that
  // paint gives a definite moment at which a missing gauge repaint can be told.
  auto settle = [&] {
    const int before = siblingPaints.paints;
    sibling->update();
    return QTest::qWaitFor([&] { return siblingPaints.paints > before; }, 5000);
  };
  // Flushes paints left over from showing the window, so they aren't counted against the first
  // step.
  ASSERT_TRUE(settle());

  struct Step {
    int progress;
    bool repaints;
  };
  // 5 and 9 still show 0%, 10 turns to 1% and 19 stays there. 2000 clamps to 1000 and shows 100%,
  // so 1500 changes nothing; likewise -10 after 0.
  const Step steps[] = {{5, false},    {9, false}, {10, true},  {19, false}, {20, true}, {2000, true},
                        {1500, false}, {0, true},  {-10, false}};
  for (const Step& step : steps) {
    const int before = gaugePaints.paints;
    gauge->setProgress(step.progress);
    ASSERT_TRUE(settle());
    EXPECT_EQ(gaugePaints.paints > before, step.repaints) << step.progress;
  }
}

QImage shown(int progress) {
  TGauge gauge;
  gauge.resize(353, 17);
  gauge.setProgress(progress);
  return gauge.grab().toImage();
}

// Counts the pixels in a box that are nearer to the colour than to its inverse;
// text is antialiased, so few of its pixels are pure.
int count(const QImage& image, QRect box, Qt::GlobalColor colour) {
  // Any colour but black counts the light pixels, those with a lightness of 128 or more.
  const bool dark = colour == Qt::black;
  int n = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) n += (image.pixelColor(x, y).lightness() < 128) == dark;
  return n;
}

TEST(Gauge, BlackBarOnWhiteWithInverseText) {
  // Rows 2 to 14 stay clear of the border, so on an empty gauge dark pixels in this box can only
  // be text.
  const QRect middle(140, 2, 73, 13);  // around the text
  const QImage empty = shown(0);
  EXPECT_EQ(empty.pixelColor(0, 0), QColor(Qt::black)) << "border";
  EXPECT_EQ(empty.pixelColor(352, 16), QColor(Qt::black)) << "border";
  EXPECT_EQ(empty.pixelColor(5, 8), QColor(Qt::white));
  EXPECT_GT(count(empty, middle, Qt::black), 0) << "black text on white";

  const QImage full = shown(100);
  EXPECT_EQ(full.pixelColor(5, 8), QColor(Qt::black));
  EXPECT_EQ(full.pixelColor(347, 8), QColor(Qt::black));
  EXPECT_GT(count(full, middle, Qt::white), 0) << "white text on black";

  // At 50 % the bar ends under the text: each half draws it in the other's colour.
  const QImage half = shown(50);
  // One border column plus half of the 351 inside it: 1 + 175 = 176, the first column right of the
  // bar. The boxes below then cover columns 140 to 175 and 176 to 211.
  const int edge = 1 + 351 / 2;
  EXPECT_EQ(half.pixelColor(5, 8), QColor(Qt::black));
  EXPECT_EQ(half.pixelColor(347, 8), QColor(Qt::white));
  EXPECT_GT(count(half, QRect(middle.left(), 2, edge - middle.left(), 13), Qt::white), 0);
  EXPECT_GT(count(half, QRect(edge, 2, middle.right() - edge, 13), Qt::black), 0);
}

TEST(Gauge, AccessibleAsAProgressBarWithAValue) {
  TGauge gauge;
  gauge.setProgress(42);
  // Qt keeps this interface in its own cache, so the test must not delete it.
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&gauge);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::ProgressBar);
  EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("42%"));
  QAccessibleValueInterface* value = face->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->currentValue().toInt(), 42);
  EXPECT_EQ(value->minimumValue().toInt(), 0);
  EXPECT_EQ(value->maximumValue().toInt(), 100);
  // The interface fetched earlier is asked again, so it has to read the gauge live rather than
  // keep the 42.
  gauge.setProgress(43);
  EXPECT_EQ(value->currentValue().toInt(), 43);
}

}  // namespace

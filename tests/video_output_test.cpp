// How a device's frames reach its window: put by the video thread itself
// while the own window shows them as drawn, else delivered to the
// user-interface thread.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <mutex>
#include <thread>
#include <vector>

#include "video/picture_path.h"
#include "video/video_output.h"

namespace {

// Every put it is asked for, and from which thread.
class RecordingPath final : public mci::PicturePath {
 public:
  struct Put {
    std::thread::id thread;
    WId window;
    QPoint at;
    QRgb colour;
    bool band;
  };

  bool put(WId window, const QImage& frame, QPoint at, const QImage& band, int) override {
    std::lock_guard lock(mutex_);
    puts_.push_back({std::this_thread::get_id(), window, at, frame.pixel(0, 0), !band.isNull()});
    return true;
  }
  bool putsFromAnyThread() const override { return true; }

  std::vector<Put> puts() const {
    std::lock_guard lock(mutex_);
    return puts_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    puts_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Put> puts_;
};

QImage frame(QSize size, QRgb colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

class VideoOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(output_.setTarget(nullptr), mci::MCIERR_NONE);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(own()));
    size_ = output_.drawSize();
  }

  QWidget* own() { return output_.ownWindow(); }
  // Presented from a thread of its own, as the device's video thread does,
  // with no event handled on the user-interface thread meanwhile.
  void presentFromVideoThread(const QImage& image, std::int64_t index) {
    std::thread([&] { output_.present(image, 1, index); }).join();
  }
  bool putByUserInterface(QRgb colour) const {
    for (const RecordingPath::Put& put : path_.puts())
      if (put.thread == uiThread_ && put.colour == colour) return true;
    return false;
  }

  RecordingPath path_;
  mci::VideoOutput output_{QStringLiteral("lane"), QSize(64, 48), path_};
  QSize size_;
  const std::thread::id uiThread_ = std::this_thread::get_id();
};

TEST_F(VideoOutputTest, TheVideoThreadPutsFramesItselfWhileTheOwnWindowShowsThemAsDrawn) {
  path_.clear();
  presentFromVideoThread(frame(size_, qRgb(200, 0, 0)), 0);
  const std::vector<RecordingPath::Put> puts = path_.puts();
  ASSERT_EQ(puts.size(), 1u) << "put at once, without the user-interface thread";
  EXPECT_NE(puts[0].thread, uiThread_);
  EXPECT_EQ(puts[0].window, own()->winId());
  EXPECT_FALSE(puts[0].band);
  EXPECT_EQ(output_.presented().index, 0);

  // A repaint (an expose) shows the frame put last, not an older one.
  EXPECT_EQ(own()->grab().toImage().pixel(own()->width() / 2, own()->height() / 2), qRgb(200, 0, 0));

  // A frame of another size than the picture's is shown by Qt, once delivered.
  path_.clear();
  presentFromVideoThread(frame(size_ / 2, qRgb(0, 200, 0)), 1);
  EXPECT_TRUE(path_.puts().empty());
  QTest::qWait(0);
  EXPECT_EQ(own()->grab().toImage().pixel(own()->width() / 2, own()->height() / 2), qRgb(0, 200, 0));
}

// Whatever the lane cannot show whole goes to the user-interface thread:
// subtitles laid over the picture, a hidden window, a picture in a widget.
TEST_F(VideoOutputTest, FramesTheLaneCannotShowWholeAreDeliveredAsBefore) {
  QImage subtitle(8, 4, QImage::Format_ARGB32_Premultiplied);
  subtitle.fill(Qt::white);
  output_.setOverlay([&](std::int64_t, QSize) { return subtitle; });
  path_.clear();
  presentFromVideoThread(frame(size_, qRgb(0, 0, 200)), 2);
  EXPECT_TRUE(path_.puts().empty()) << "not put from the video thread under subtitles";
  ASSERT_TRUE(QTest::qWaitFor([&] { return putByUserInterface(qRgb(0, 0, 200)); }, 5000));
  EXPECT_TRUE(path_.puts().back().band) << "the subtitle is composed into the put";

  output_.setOverlay({});
  path_.clear();
  presentFromVideoThread(frame(size_, qRgb(0, 100, 100)), 3);
  EXPECT_EQ(path_.puts().size(), 1u) << "the lane opens again without the subtitles";

  own()->hide();
  path_.clear();
  presentFromVideoThread(frame(size_, qRgb(100, 100, 0)), 4);
  EXPECT_TRUE(path_.puts().empty()) << "nothing put on a hidden window";

  QWidget target;
  target.resize(80, 60);
  target.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
  ASSERT_EQ(output_.setTarget(&target), mci::MCIERR_NONE);
  QTest::qWait(0);
  path_.clear();
  presentFromVideoThread(frame(output_.drawSize(), qRgb(100, 0, 100)), 5);
  EXPECT_TRUE(path_.puts().empty()) << "a picture in a widget is painted by Qt";
  ASSERT_TRUE(QTest::qWaitFor([&] { return output_.presented().index == 5; }, 5000));
}

// Bright pixels in the picture's top left quarter: a message's white letters on a dark frame.
int brightInTopLeft(const QImage& image) {
  int bright = 0;
  for (int y = 0; y < image.height() / 2; ++y)
    for (int x = 0; x < image.width() / 2; ++x)
      if (qGray(image.pixel(x, y)) > 200) ++bright;
  return bright;
}

// A message closes the lane while it shows, is composed into what is put and
// painted (a paused picture, no new frame, shows it at once), and goes by itself.
TEST_F(VideoOutputTest, AMessageIsLaidOverThePictureUntilItsTimeRunsOut) {
  presentFromVideoThread(frame(size_, qRgb(0, 0, 60)), 0);
  ASSERT_EQ(brightInTopLeft(own()->grab().toImage()), 0);
  path_.clear();
  output_.showMessage(QStringLiteral("00:05 / 03:20"), std::chrono::milliseconds(300));
  ASSERT_FALSE(path_.puts().empty()) << "the kept frame is put again with the message";
  EXPECT_TRUE(path_.puts().back().band);
  EXPECT_GT(brightInTopLeft(own()->grab().toImage()), 10);

  path_.clear();
  presentFromVideoThread(frame(size_, qRgb(0, 60, 0)), 1);
  EXPECT_TRUE(path_.puts().empty()) << "not put from the video thread under a message";
  ASSERT_TRUE(QTest::qWaitFor([&] { return putByUserInterface(qRgb(0, 60, 0)); }, 5000));
  EXPECT_TRUE(path_.puts().back().band);

  ASSERT_TRUE(QTest::qWaitFor([&] { return output_.message().isEmpty(); }, 5000));
  EXPECT_EQ(brightInTopLeft(own()->grab().toImage()), 0) << "gone once its time ran out";
  path_.clear();
  presentFromVideoThread(frame(size_, qRgb(60, 0, 0)), 2);
  EXPECT_EQ(path_.puts().size(), 1u) << "the lane opens again";
}

}  // namespace

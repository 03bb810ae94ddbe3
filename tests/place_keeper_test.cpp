// Where a film was left, through the window: kept as a double-click closes
// it, offered when it opens again, taken by Enter alone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include "desktop_session.h"
#include "ffmpeg_fixture.h"
#include "form_driver.h"
#include "kept_places.h"
#include "player_port.h"
#include "qt_print.h"

namespace {

// Leaves a film at a chosen place by opening it again, then presses keys in its picture window and
// reads from the port's position whether the kept place was offered. The film is made once for the
// suite, while each test has its own state directory, so no kept place passes from one test to the
// next. The last test damages the kept file itself before the film is opened.
constexpr std::int64_t kSecond = 1'000'000;
// Of 360 s the first minute ends at 60 s and the last twentieth begins at 342 s, so 120 s and 150
// s are places worth keeping, and 30 s and 350 s are not.
constexpr int kSeconds = 6 * 60;

class PlaceKeeperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (fixture::ffmpegProgram().isEmpty()) return;
    dir_ = new QTemporaryDir;
    made_ = fixture::ffmpeg({"-f", "lavfi", "-i", QStringLiteral("color=c=gray:s=64x48:r=5:d=%1").arg(kSeconds), "-f",
                             "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=8000:duration=%1").arg(kSeconds),
                             "-c:v", "mpeg4", "-g", "5", "-c:a", "pcm_s16le"},
                            dir_->filePath(QStringLiteral("six minutes.avi")));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!made_) GTEST_SKIP() << "the ffmpeg command line is not installed; it makes the film";
    // The state directory has to be attached before the first film is opened, so that its places
    // are read and kept there.
    desktop::Attach(driver.form->MediaPlayer1->Port(), QDBusConnection(QString()), {state.path(), QString()});
    driver.form->FileListBox1->setMask(QStringLiteral("*.avi"));
    driver.form->FileListBox1->setDirectory(dir_->path());
  }
  void TearDown() override { EXPECT_EQ(driver.takeErrors(), QString()); }

  TPlayerPort& port() { return *driver.player().Port(); }
  // Also the way the tests close a film: opening it while it is open first ends the showing under
  // way, which keeps or drops its place.
  bool open() { return driver.doubleClick(QStringLiteral("six minutes.avi")); }
  void press(int key) {
    // Asked for at each press, since every open may bring a new window.
    QWidget* window = fixture::pictureWindow();
    ASSERT_NE(window, nullptr);
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
  }
  // With no position to tell it gives -1, which the waits below never take for a place reached.
  std::int64_t position() { return port().PositionMicroseconds().value_or(-1); }

  static inline QTemporaryDir* dir_ = nullptr;
  static inline bool made_ = false;
  // Declared before driver and so destroyed after it: the directory still exists while the player
  // shuts down.
  QTemporaryDir state;
  FormDriver driver;
};

TEST_F(PlaceKeeperTest, AFilmLeftAtTwoMinutesIsOfferedAgainAndEnterAloneGoesThere) {
  ASSERT_TRUE(open());
  port().SeekMicroseconds(120 * kSecond);
  ASSERT_TRUE(open());  // a new double-click closes it where it stands
  // Read right after the double-click, so the place must be on disk by the time the film has been
  // opened again.
  QFile kept(state.filePath(desktop::KeptPlaces::kFileName));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_FALSE(kept.readAll().contains("six minutes")) << "no path in clear";
  EXPECT_LT(position(), 10 * kSecond) << "a double-click plays from the start";
  press(Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return position() >= 120 * kSecond; }, FormDriver::kTimeoutMs)) << position();
  // Leaves 5 s for the film to play on after the jump.
  EXPECT_LT(position(), 125 * kSecond);

  // The film was closed at a little over 120 s, so the offer stands again. Right moves to about 5
  // s, and the limit of 20 s tells that from a jump to the kept place.
  ASSERT_TRUE(open());
  press(Qt::Key_Right);  // anything else: from the start, and Enter no longer goes there
  press(Qt::Key_Return);
  EXPECT_LT(position(), 20 * kSecond);
}

TEST_F(PlaceKeeperTest, AFilmLeftInItsFirstMinuteOrLastTwentiethIsOfferedNoMore) {
  for (const std::int64_t left : {30 * kSecond, (kSeconds - 10) * kSecond}) {
    ASSERT_TRUE(open());
    // A place is kept first, so the test shows that leaving at 30 s or 350 s removes it, and not
    // merely that none is added.
    port().SeekMicroseconds(150 * kSecond);
    ASSERT_TRUE(open());  // kept at 150 s
    port().SeekMicroseconds(left);
    ASSERT_TRUE(open());  // and let go
    press(Qt::Key_Return);
    EXPECT_LT(position(), 20 * kSecond) << "left at " << left / kSecond << " s";
  }
}

TEST_F(PlaceKeeperTest, ADamagedStateIsSetAsideAndTheFilmPlaysAndIsKeptAfresh) {
  const QString places = state.filePath(desktop::KeptPlaces::kFileName);
  // Both passes share one state directory, so what the first set aside must survive the second.
  for (const bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "a directory in its place" : "garbage");
    if (directory) {
      ASSERT_TRUE(QDir().mkdir(places));
    } else {
      QFile garbage(places);
      ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
      garbage.write("\x89PNG not ours\n");
    }
    ASSERT_TRUE(open());
    EXPECT_EQ(driver.player().Mode(), mci::Mode::Playing);
    port().SeekMicroseconds(150 * kSecond);
    ASSERT_TRUE(open());
    press(Qt::Key_Return);
    // Reaching 150 s shows that the place was written and read back after the damage.
    EXPECT_TRUE(QTest::qWaitFor([&] { return position() >= 150 * kSecond; }, FormDriver::kTimeoutMs));
    EXPECT_TRUE(QFileInfo(places).isFile()) << "kept afresh";
    // Frees the name, or mkdir would fail in the second pass.
    QFile::remove(places);
  }
  // AllEntries is needed to count the directory as well as the file.
  EXPECT_EQ(QDir(state.path()).entryList({QStringLiteral("places.damaged-*")}, QDir::AllEntries).size(), 2)
      << "both set aside, neither removed";
}

}  // namespace

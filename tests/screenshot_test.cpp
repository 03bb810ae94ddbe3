// A picture of the frame on the screen, through the picture window's keys:
// its pixels against FFmpeg's own decode of that frame, with subtitles and
// without, never over a file that is there, and a folder that will not take
// it said on the screen.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include "desktop_session.h"
#include "ffmpeg_fixture.h"
#include "form_driver.h"
#include "own_mounts.h"
#include "picture_fixture.h"
#include "player_port.h"
#include "qt_print.h"
#include "screenshots.h"

namespace {

// The film has 25 frames a second, so a frame lasts 40 ms and 40 of them make 1.6 s. The file
// names expected below contain this time, and the cue covers frames 25 to 74; keep all three in
// step.
constexpr int kFrame = 40;  // paused here: 1.6 s in, inside the cue

// The film and its subtitles are made once for the suite; each test gets a form and an empty
// pictures folder of its own, with the film open and paused on kFrame.
class ScreenshotTest : public ::testing::Test {
 protected:
  // Without ffmpeg nothing is made and made_ stays false, which SetUp turns into a skip.
  static void SetUpTestSuite() {
    if (fixture::ffmpegProgram().isEmpty()) return;
    dir_ = new QTemporaryDir;
    // Four seconds, 100 frames, at the encoder's best quality.
    made_ = fixture::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=4", "-c:v", "mpeg4", "-q:v", "1"},
                            dir_->filePath(QStringLiteral("pattern.avi")));
    // Named after the film and put beside it; nothing in this test loads the subtitles explicitly.
    QFile cue(dir_->filePath(QStringLiteral("pattern.srt")));
    made_ = made_ && cue.open(QIODevice::WriteOnly) &&
            cue.write("1\n00:00:01,000 --> 00:00:03,000\nWHITE LETTERS\n\n") > 0;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!made_) GTEST_SKIP() << "the ffmpeg command line is not installed; it makes the film";
    // A connection with an empty name reaches no bus, and pictures.path() is where the screenshots
    // go.
    desktop::Attach(driver.form->MediaPlayer1->Port(), QDBusConnection(QString()), {QString(), pictures.path()});
    driver.form->FileListBox1->setMask(QStringLiteral("*.avi"));
    driver.form->FileListBox1->setDirectory(dir_->path());
    ASSERT_TRUE(driver.doubleClick(QStringLiteral("pattern.avi")));
    window = fixture::pictureWindow();
    ASSERT_NE(window, nullptr);
    // Paused before the seek, so playback does not run on from the frame that is sought.
    ASSERT_TRUE(FormDriver::dispatch([&] { driver.player().KeyboardPress(btPause); }));
    port().SeekMicroseconds(kFrame * 40'000);
  }
  // Also runs after a skip; an error the form reported and no test took fails the test here.
  void TearDown() override { EXPECT_EQ(driver.takeErrors(), QString()); }

  TPlayerPort& port() { return *driver.player().Port(); }
  // Both cases of a letter send the same key code and differ in Shift and the text. sendEvent
  // returns after the event was handled.
  void type(char c) {
    QKeyEvent event(QEvent::KeyPress, QChar(c).toUpper().unicode(),
                    QChar(c).isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(QChar(c)));
    QCoreApplication::sendEvent(window, &event);
  }
  QStringList written() const { return QDir(pictures.path()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name); }
  // Brought to one format, so comparisons depend on the pixels and not on how the PNG stores them.
  QImage image(const QString& name) const {
    return QImage(pictures.filePath(name)).convertToFormat(QImage::Format_RGB32);
  }
  // Pixels of the lower third, where the cue is drawn, that differ plainly.
  static int differing(const QImage& a, const QImage& b) {
    // At 320x240 this looks at rows 160 to 239, 25,600 pixels, and counts those whose grey differs
    // by more than 64 of 255.
    int count = 0;
    for (int y = a.height() * 2 / 3; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) count += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64;
    return count;
  }

  static inline QTemporaryDir* dir_ = nullptr;
  static inline bool made_ = false;
  // Declared before the driver, so the player goes first and the folder after it.
  QTemporaryDir pictures;
  FormDriver driver;
  QWidget* window = nullptr;
};

// S leaves the subtitles out and s draws them in, so the three key presses make two bare pictures
// and one with the cue.
TEST_F(ScreenshotTest, SWritesTheFrameShownAtTheFilmsSizeAndNeverOverAFileThatIsThere) {
  type('S');
  type('S');
  type('s');
  const QStringList names = written();
  ASSERT_EQ(names.size(), 3) << names.join(QStringLiteral(", ")).toStdString();
  // Sorted by name: the first written has no number, the others follow it.
  EXPECT_EQ(names, QStringList({QStringLiteral("pattern 00-00-01.600 (2).png"), QStringLiteral("pattern 00-00-01.600 (3).png"),
                                QStringLiteral("pattern 00-00-01.600.png")}));
  // A space sorts before a dot, so " (2)" and " (3)" come before ".png", and the first picture
  // written is the last in the list.
  const QString first = names[2], second = names[0], withSubtitles = names[1];
  const QImage bare = image(first);
  ASSERT_EQ(bare.size(), QSize(320, 240)) << "the film's own size, not the window's";
  const QString reference = dir_->filePath(QStringLiteral("frame.png"));
  ASSERT_TRUE(fixture::ffmpeg({"-i", dir_->filePath(QStringLiteral("pattern.avi")), "-vf",
                               QStringLiteral("select=eq(n\\,%1)").arg(kFrame), "-frames:v", "1"},
                              reference, {dir_->filePath(QStringLiteral("pattern.avi"))}));
  // Some difference is allowed because the two pictures may be converted to RGB in different ways.
  EXPECT_LE(fixture::meanError(bare, QImage(reference).convertToFormat(QImage::Format_RGB32)), 2.0);
  EXPECT_EQ(image(second), bare) << "the same frame twice";

  EXPECT_GT(differing(bare, image(withSubtitles)), 50) << "s draws the subtitles in";
}

TEST(Screenshots, AFolderThatWillNotTakeItSaysWhyAndMakesNothing) {
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const desktop::Written missing = desktop::WriteScreenshot(QStringLiteral("/nonexistent/pictures"), "a.avi", 0, picture);
  EXPECT_TRUE(missing.name.isEmpty());
  EXPECT_FALSE(missing.error.isEmpty());
  // An empty folder name is an error too, not the current directory.
  EXPECT_FALSE(desktop::WriteScreenshot(QString(), "a.avi", 0, picture).error.isEmpty());
  QTemporaryDir dir;
  // The time is in microseconds: 3,723.004 s is 3,600 + 120 + 3 s and 4 ms, so 01-02-03.004. The
  // directory is dropped from the film's name, and ".hidden" is not taken for a bare extension,
  // which would leave nothing.
  EXPECT_EQ(desktop::WriteScreenshot(dir.path(), "films/.hidden", 3'723'004'000, picture).name,
            QStringLiteral(".hidden 01-02-03.004.png"));
}

TEST(Screenshots, AFullOrReadOnlyFolderSaysWhyAndLeavesNoPartFile) {
  QTemporaryDir dir;
  QImage noise(512, 512, QImage::Format_RGB32);  // a PNG larger than the disk
  // Raw, at three bytes a pixel, this is 786,432 bytes against the 65,536 of the tmpfs, so it
  // would have to shrink to a twelfth to fit.
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, static_cast<QRgb>((x * 2654435761u) ^ (y * 40503u)));
  const QByteArray where = QFile::encodeName(dir.path());
  const int status = inOwnMounts([&] {
    // 77 is kept for a mount that was not permitted, so that it becomes a skip and not a failure.
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0) ::_exit(77);
    const desktop::Written full = desktop::WriteScreenshot(dir.path(), "a.avi", 0, noise);
    // The folder has to be empty as well: a part file left by the failed write would show here.
    if (!full.name.isEmpty() || full.error.isEmpty() || !QDir(dir.path()).isEmpty()) return false;
    if (::mount(nullptr, where.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(77);
    // A 4x4 picture would fit easily, so what stops it is the read-only mount and not the size.
    const desktop::Written readOnly = desktop::WriteScreenshot(dir.path(), "a.avi", 0, QImage(4, 4, QImage::Format_RGB32));
    return readOnly.name.isEmpty() && !readOnly.error.isEmpty();
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace here to make a small tmpfs in";
  EXPECT_EQ(status, 0);
}

}  // namespace

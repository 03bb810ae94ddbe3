// What a person does in the device's own picture window: its keys, its
// double-click and wheel, and the media keys, each as the bar's rules allow.
#include <gtest/gtest.h>

#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <chrono>
#include <QWheelEvent>

#include "desktop_session.h"
#include "ffmpeg_fixture.h"
#include "form_driver.h"
#include "player_port.h"
#include "qt_print.h"
#include "video/video_output.h"

namespace {

// Delivers keys, wheel turns and double-clicks to the picture window of a playing film and reads
// the outcome from the player, its port, the window's geometry or a grab of its pixels. The films
// are made once for the suite with FFmpeg; each fixture test then builds its own FormDriver, opens
// long.avi by a double-click and takes the window that appears. Many tests are tables run in order
// against one player, so a row often starts from the state the row before it left and cannot be
// moved alone. The chapter test stands outside the fixture and does its own setup, because it
// needs a film of another kind.
constexpr int kTimeoutMs = FormDriver::kTimeoutMs;
constexpr int kFps = 25;
// Long enough that a jump of 60 s either way from 100 s stays inside the film; at kFps the end is
// frame 5000.
constexpr int kSeconds = 200;

class PictureWindowTest : public ::testing::Test {
 protected:
  // The films are joined with &&, so if FFmpeg is absent or fails on one of them, made_ stays
  // false and SetUp skips every test of the fixture.
  static void SetUpTestSuite() {
    if (fixture::ffmpegProgram().isEmpty()) return;
    dir_ = new QTemporaryDir;
    // The picture is plain grey because messageShown looks for near-white pixels: a bright film
    // would count as a message all the time.
    made_ = fixture::ffmpeg({"-f", "lavfi", "-i", QStringLiteral("color=c=gray:s=64x48:r=25:d=%1").arg(kSeconds),
                             "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=8000:duration=%1").arg(kSeconds),
                             "-c:v", "mpeg4", "-c:a", "pcm_s16le"},
                            dir_->filePath(QStringLiteral("long.avi"))) &&
            fixture::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=64x48:r=25:d=4", "-c:v", "mpeg4"},
                            dir_->filePath(QStringLiteral("next.avi"))) &&
            tracksFilm(dir_->filePath(QStringLiteral("tracks.mkv")));
  }
  // Two sound tracks and three subtitle tracks, known by a title, a language alone, or both.
  static bool tracksFilm(const QString& to) {
    const QString cue = QFileInfo(to).dir().filePath(QStringLiteral("cue.srt"));  // of no film's name
    QFile file(cue);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write("1\n00:00:01,000 --> 00:00:03,000\nHello\n\n");
    file.close();
    // Input 0 is the picture, 1 and 2 are the sounds, and the cue file read three times makes
    // inputs 3 to 5.
    QStringList args{"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=10", "-f", "lavfi", "-i", "sine=f=440:r=8000:d=10",
                     "-f", "lavfi", "-i", "sine=f=880:r=8000:d=10"};
    for (int i = 0; i < 3; ++i) args << QStringList{"-i", cue};
    // Without explicit maps FFmpeg picks one stream of each kind, and the film would end up with a
    // single sound and a single subtitle track.
    for (const char* map : {"0", "1", "2", "3", "4", "5"}) args << QStringList{"-map", map};
    // The second subtitle track has a language but no title, and the third has both, so the
    // track-key test can tell which of the two names a track.
    args << QStringList{"-metadata:s:a:0", "title=Film", "-metadata:s:a:1", "title=Commentary",
                        "-metadata:s:s:0", "title=Signs", "-metadata:s:s:1", "language=fre",
                        "-metadata:s:s:2", "title=Director", "-metadata:s:s:2", "language=eng",
                        "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-c:s", "srt"};
    return fixture::ffmpeg(args, to, {cue});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // The mask and the directory come before the double-click, since the file must be in the list to
  // be clicked. The mask also keeps tracks.mkv out, which leaves long.avi and next.avi as the
  // whole list for the test of > and <. On return the film is playing, and the tables count on
  // that for their first row.
  void SetUp() override {
    if (!made_) GTEST_SKIP() << "the ffmpeg command line is not installed; it makes the AVI";
    desktop::Attach(driver.form->MediaPlayer1->Port(), QDBusConnection(QString()));
    driver.form->FileListBox1->setMask(QStringLiteral("*.avi"));
    driver.form->FileListBox1->setDirectory(dir_->path());
    ASSERT_TRUE(driver.doubleClick(QStringLiteral("long.avi")));
    window = fixture::pictureWindow();
    ASSERT_NE(window, nullptr);
  }
  // An error the driver has taken note of fails the test even when its own checks passed.
  void TearDown() override { EXPECT_EQ(driver.takeErrors(), QString()); }

  TPlayerPort& port() { return *driver.player().Port(); }
  // A key as the window system delivers it, media keys included: a letter or
  // digit with the character it types.
  void press(int key, QWidget* to = nullptr) {
    // Qt's codes for arrows, media keys and the like lie far above 0x80 and type no character, so
    // they get an empty text. Key_P is 0x50 and gives "p"; Key_Space is below 0x80 but is no
    // letter or digit, so its text is empty too.
    const QString text = key < 0x80 && QChar(key).isLetterOrNumber() ? QString(QChar(key).toLower()) : QString();
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    // sendEvent returns only after the window has handled the key, so a test may read the player's
    // state on the next line.
    QCoreApplication::sendEvent(to ? to : window, &event);
  }
  // A key with the character it types and the modifiers held.
  void type(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(window, &event);
  }
  // A message is drawn over the picture: white letters in the top left of a grey picture.
  bool messageShown() {
    // Looks only at the top left quarter. The film's grey lies well below 220, so the picture
    // itself adds nothing to the count, and more than ten bright pixels are asked for before it
    // passes as a message.
    const QImage shot = window->grab().toImage();
    int bright = 0;
    for (int y = 0; y < shot.height() / 2; ++y)
      for (int x = 0; x < shot.width() / 2; ++x)
        if (qGray(shot.pixel(x, y)) > 220) ++bright;
    return bright > 10;
  }
  // A key by the character it types, Shift held where the character needs it.
  void type(char character, QWidget* to = nullptr) {
    const QChar typed = QChar::fromLatin1(character);
    // 'T' and '>' are sent with Shift held, 'd' and '.' without.
    const Qt::KeyboardModifiers shift = typed.isUpper() || QStringLiteral("<>#").contains(typed) ? Qt::ShiftModifier
                                                                                                : Qt::NoModifier;
    // Qt's key codes for letters are those of the capitals, so 'd' goes out as Key_D with the text
    // "d"; for '>' or ',' toUpper changes nothing.
    QKeyEvent event(QEvent::KeyPress, typed.toUpper().unicode(), shift, QString(typed));
    QCoreApplication::sendEvent(to ? to : window, &event);
  }
  // Paused at `second`, as the bar's Pause leaves it.
  void pauseAt(int second) {
    // Pauses before it seeks, so the position cannot run on between the seek and the key under
    // test. Call it on a playing film; the arrow test presses Play after each row for this reason.
    // A failed ASSERT here leaves only this helper, not the test that called it.
    ASSERT_TRUE(FormDriver::dispatch([&] { driver.player().KeyboardPress(btPause); }));
    port().SeekMicroseconds(std::int64_t{second} * 1'000'000);
    // The seek must not start the film again.
    ASSERT_EQ(driver.player().Mode(), mci::Mode::Paused);
  }

  // Shared by the whole suite: dir_ holds the films until TearDownTestSuite deletes it, and made_
  // tells whether they exist.
  static inline QTemporaryDir* dir_ = nullptr;
  static inline bool made_ = false;
  FormDriver driver;
  // Not owned, and good only for the film SetUp opened. A test that opens another file or toggles
  // the form fetches the window again before it sends more events.
  QWidget* window = nullptr;
};

TEST_F(PictureWindowTest, ArrowsAndHomeSeekAndAPauseStaysPaused) {
  // Each row starts from 100 s: Left and Right move by 5 s, Up and Down by 60 s, and Home goes to
  // the start.
  const struct {
    Qt::Key key;
    int toSecond;
  } cases[] = {{Qt::Key_Right, 105}, {Qt::Key_Left, 95}, {Qt::Key_Up, 160}, {Qt::Key_Down, 40}, {Qt::Key_Home, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    pauseAt(100);
    press(c.key);
    // Position counts frames for this film, so 105 s is 105 * 25 = 2625.
    EXPECT_EQ(driver.player().Position(), c.toSecond * kFps);
    EXPECT_EQ(driver.player().Mode(), mci::Mode::Paused);
    // Leaves the film playing, as the next pauseAt needs it.
    ASSERT_TRUE(FormDriver::dispatch([&] { driver.player().KeyboardPress(btPlay); }));
  }
  // Past the end while playing: the end, and the notice a play gives there.
  for (int i = 0; i < kSeconds / 60 + 1; ++i) press(Qt::Key_Up);
  // The last row left the film at its start, and 200 / 60 + 1 gives four presses: three reach
  // about 180 s and the fourth asks for 240 s, past the end at 200 s. The notice is checked with
  // the mode, because Stopped alone would not tell a film played to its end from one that was
  // stopped.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return driver.player().Mode() == mci::Mode::Stopped && driver.player().NotifyValue() == mci::Notice::Successful;
  }, kTimeoutMs));
  EXPECT_EQ(driver.player().Position(), kSeconds * kFps);
}

TEST_F(PictureWindowTest, SpacePAndTheMediaKeysPauseAndPlayAsTheBarsButtons) {
  // Starts from the playing film and goes on from row to row: Space, P and the toggle key turn
  // playing into paused or back, while the play and stop keys name the mode they lead to.
  const struct {
    Qt::Key key;
    mci::Mode after;
  } cases[] = {{Qt::Key_Space, mci::Mode::Paused}, {Qt::Key_Space, mci::Mode::Playing}, {Qt::Key_P, mci::Mode::Paused},
               {Qt::Key_P, mci::Mode::Playing}, {Qt::Key_MediaTogglePlayPause, mci::Mode::Paused},
               {Qt::Key_MediaPlay, mci::Mode::Playing}, {Qt::Key_MediaStop, mci::Mode::Stopped}};
  for (const auto& c : cases) {
    press(c.key);
    EXPECT_EQ(driver.player().Mode(), c.after) << QKeySequence(c.key).toString().toStdString();
  }
  EXPECT_TRUE(driver.player().UsableButtons().contains(btPlay)) << "the bar follows the presses";
}

TEST_F(PictureWindowTest, NineZeroMuteAndTheWheelSetTheVolume) {
  // The volume starts at 1.0. Keys 9 and 0 move it by 0.05, and M silences it and then brings back
  // the 0.90 it had before. The second of the last two presses of 0 finds the volume full already
  // and must leave it at 1.0.
  const struct {
    std::function<void()> act;
    double volume;
  } cases[] = {
      {[&] { press(Qt::Key_9); }, 0.95},
      {[&] { press(Qt::Key_9); }, 0.90},
      {[&] { press(Qt::Key_M); }, 0.0},
      {[&] { press(Qt::Key_M); }, 0.90},
      {[&] { press(Qt::Key_0); }, 0.95},
      {[&] { press(Qt::Key_0); }, 1.0},
      {[&] { press(Qt::Key_0); }, 1.0},
      {[&] {
         // A wheel notch is 120 units in Qt, so -240 is two notches down, each worth 0.05: 1.0
         // becomes 0.90.
         QWheelEvent wheel(QPointF(10, 10), window->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -240),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QCoreApplication::sendEvent(window, &wheel);
       }, 0.90},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    cases[i].act();
    EXPECT_NEAR(port().Volume(), cases[i].volume, 1e-9) << i;
    // The port holds the volume as a fraction and the player in thousandths, 0.95 against 950. The
    // product is rounded because a fraction such as 0.95 has no exact double.
    EXPECT_EQ(driver.player().Volume(), std::llround(cases[i].volume * 1000)) << i;
  }
}

TEST_F(PictureWindowTest, FEscAndADoubleClickGoFullScreenAndBackAndQCloses) {
  // Taken before the first key: leaving full screen must bring back this very place and size.
  const QRect placed = window->geometry();
  // F and the double-click each go both ways, also when the other one began it, while Escape only
  // leaves: its second press finds an ordinary window and must change nothing.
  const struct {
    std::function<void()> act;
    bool full;
  } cases[] = {
      {[&] { press(Qt::Key_F); }, true},
      {[&] { press(Qt::Key_Escape); }, false},
      {[&] { press(Qt::Key_Escape); }, false},
      {[&] { QTest::mouseDClick(window, Qt::LeftButton); }, true},
      {[&] { press(Qt::Key_F); }, false},
      {[&] { QTest::mouseDClick(window, Qt::LeftButton); }, true},
      {[&] { QTest::mouseDClick(window, Qt::LeftButton); }, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    cases[i].act();
    // The window system changes the state in its own time, and the flag can turn before the
    // geometry follows, so each is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isFullScreen() == cases[i].full; }, kTimeoutMs)) << i;
    if (cases[i].full) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry() == window->screen()->geometry(); }, kTimeoutMs)) << i;
    } else {
      EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry() == placed; }, kTimeoutMs)) << i;
    }
  }
  EXPECT_EQ(driver.player().Mode(), mci::Mode::Playing) << "none of them is a press of the bar";
  press(Qt::Key_F);
  // The toggle may destroy the window or merely hide it. A QPointer turns null when its widget is
  // destroyed, so the check below can accept both without touching a dead widget.
  const QPointer<QWidget> full = window;
  ASSERT_TRUE(driver.toggle());  // to the strip: the picture leaves the screen it filled
  EXPECT_TRUE(!full || !full->isVisible());
  ASSERT_TRUE(driver.toggle());
  // Fetched anew, since the member window may point to a widget that is gone after the toggles.
  QWidget* back = fixture::pictureWindow();
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->isFullScreen());
  press(Qt::Key_Q, back);
  EXPECT_FALSE(back->isVisible());
  EXPECT_EQ(driver.player().Mode(), mci::Mode::Playing) << "as its close button: the sound plays on";
}

// Each viewing key sets what it says, for the file, and says it on the screen.
TEST_F(PictureWindowTest, TheViewingKeysSetTheSpeedTheLoopAndTheDelaysAndSayIt) {
  using Viewing = TMediaPlayer::TViewing;
  // Speed is in thousandths: ] adds 100, } doubles and { halves. Doubling 2600 would give 5200 but
  // stops at 4000, and [ at 250 stays there, so these are the limits. The audio delay moves by 100
  // whether plus comes with Shift, as the unshifted = or from the keypad. The first L sets a mark,
  // the second turns it into a loop and clears the mark, and the third ends the loop. For O only
  // the message is checked.
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    std::function<bool(const Viewing&)> holds;
  } cases[] = {
      {Qt::Key_BracketRight, Qt::NoModifier, "]", [](const Viewing& v) { return v.speed == 1100; }},
      {Qt::Key_BracketRight, Qt::NoModifier, "]", [](const Viewing& v) { return v.speed == 1200; }},
      {Qt::Key_BracketRight, Qt::NoModifier, "]", [](const Viewing& v) { return v.speed == 1300; }},
      {Qt::Key_BraceRight, Qt::ShiftModifier, "}", [](const Viewing& v) { return v.speed == 2600; }},
      {Qt::Key_BraceRight, Qt::ShiftModifier, "}", [](const Viewing& v) { return v.speed == 4000; }},
      {Qt::Key_Backspace, Qt::NoModifier, "\b", [](const Viewing& v) { return v.speed == 1000; }},
      {Qt::Key_BraceLeft, Qt::ShiftModifier, "{", [](const Viewing& v) { return v.speed == 500; }},
      {Qt::Key_BraceLeft, Qt::ShiftModifier, "{", [](const Viewing& v) { return v.speed == 250; }},
      {Qt::Key_BracketLeft, Qt::NoModifier, "[", [](const Viewing& v) { return v.speed == 250; }},
      {Qt::Key_Backspace, Qt::NoModifier, "\b", [](const Viewing& v) { return v.speed == 1000; }},
      {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "+", [](const Viewing& v) { return v.audioDelay == 100; }},
      {Qt::Key_Equal, Qt::ControlModifier, "=", [](const Viewing& v) { return v.audioDelay == 200; }},
      {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, "+", [](const Viewing& v) { return v.audioDelay == 300; }},
      {Qt::Key_Minus, Qt::ControlModifier, "-", [](const Viewing& v) { return v.audioDelay == 200; }},
      {Qt::Key_Z, Qt::NoModifier, "z", [](const Viewing& v) { return v.subtitleDelay == -100; }},
      {Qt::Key_X, Qt::NoModifier, "x", [](const Viewing& v) { return v.subtitleDelay == 0; }},
      {Qt::Key_L, Qt::NoModifier, "l", [](const Viewing& v) { return v.loopMark >= 0 && !v.Looping(); }},
      {Qt::Key_L, Qt::NoModifier, "l", [](const Viewing& v) { return v.Looping() && v.loopMark < 0; }},
      {Qt::Key_L, Qt::NoModifier, "l", [](const Viewing& v) { return !v.Looping() && v.loopMark < 0; }},
      {Qt::Key_O, Qt::NoModifier, "o", [](const Viewing&) { return true; }},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Waits until the screen is clear, or the message of the row before would pass for this row's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messageShown(); }, kTimeoutMs)) << "the last message went";
    type(cases[i].key, cases[i].modifiers, QString::fromLatin1(cases[i].text));
    // Read before the event loop runs again, so the setting must be in place when the key has been
    // handled.
    EXPECT_TRUE(cases[i].holds(driver.player().Viewing()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return messageShown(); }, kTimeoutMs)) << cases[i].text;
    if (cases[i].key == Qt::Key_L) QTest::qWait(300);  // the loop is a stretch of play
  }
  EXPECT_EQ(driver.player().Mode(), mci::Mode::Playing);
}

// The position runs at the speed the keys set, and the speed holds through
// the switch and back; the next file starts at 1x.
TEST_F(PictureWindowTest, TheSpeedMovesThePositionAndHoldsThroughTheSwitchNotToTheNextFile) {
  // Three steps of 100 take the speed from 1000 to 1300.
  for (int i = 0; i < 3; ++i) type(Qt::Key_BracketRight, Qt::NoModifier, QStringLiteral("]"));
  // Gives seconds of film per second of real time. The wait is measured and not taken as 1.5 s,
  // because qWait may run longer: 1.95 s of film in 1.5 s gives 1.3.
  const auto rate = [&] {
    const std::int64_t from = port().PositionMicroseconds().value_or(0);
    const auto start = std::chrono::steady_clock::now();
    QTest::qWait(1500);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(port().PositionMicroseconds().value_or(0) - from) / 1e6 / wall;
  };
  EXPECT_NEAR(rate(), 1.3, 0.15);
  // The first toggle goes to the strip and the second comes back. Afterwards the speed is checked
  // in three places: the player's setting, the port's rate, and the movement itself.
  ASSERT_TRUE(driver.toggle());
  ASSERT_TRUE(driver.toggle());
  EXPECT_EQ(driver.player().Viewing().speed, 1300);
  EXPECT_NEAR(port().Rate(), 1.3, 1e-9);
  EXPECT_NEAR(rate(), 1.3, 0.15);
  // Opening the same file again counts as a next file, so its speed is 1000 once more.
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("long.avi")));
  EXPECT_EQ(driver.player().Viewing().speed, 1000);
}

// PgDn and PgUp on a film of four chapters, and the chapter's title on the screen.
TEST(ChapterKeys, PgDnAndPgUpMoveToTheChaptersStarts) {
  // There is no fixture here, so the skip, and the check for errors at the end, are made by the
  // test itself.
  if (fixture::ffmpegProgram().isEmpty()) GTEST_SKIP() << "the ffmpeg command line is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(fixture::fourChapters(QStringLiteral("color=c=gray:s=64x48:r=25:d=20"),
                                    QStringLiteral("sine=frequency=440:sample_rate=8000:duration=20"), 5000,
                                    {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}, dir.filePath(QStringLiteral("four.mkv"))));
  FormDriver driver;
  desktop::Attach(driver.form->MediaPlayer1->Port(), QDBusConnection(QString()));
  driver.form->FileListBox1->setMask(QStringLiteral("*.mkv"));
  driver.form->FileListBox1->setDirectory(dir.path());
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("four.mkv")));
  QWidget* window = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->property(mci::kPictureWindowProperty).toBool() && w->isVisible()) window = w;
    return window != nullptr;
  }, FormDriver::kTimeoutMs));
  TPlayerPort& port = *driver.player().Port();
  ASSERT_TRUE(FormDriver::dispatch([&] { driver.player().KeyboardPress(btPause); }));
  // The chapters start at 0, 5, 10 and 15 s. PageDown goes to the next start, and at 17 s, inside
  // the last chapter, it stays put. PageUp goes to the nearest start before the position: from 7.5
  // s to the chapter's own start at 5 s, but from 10 s, already a start, to the one before.
  const struct {
    int fromMs;
    int key;
    int toMs;
  } cases[] = {{1000, Qt::Key_PageDown, 5000}, {5000, Qt::Key_PageDown, 10000}, {10000, Qt::Key_PageUp, 5000},
               {7500, Qt::Key_PageUp, 5000}, {4000, Qt::Key_PageUp, 0}, {17000, Qt::Key_PageDown, 17000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fromMs);
    // Each row seeks to its own place first, so these rows do not depend on their order.
    port.SeekMicroseconds(std::int64_t{c.fromMs} * 1000);
    QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
    // Position counts milliseconds for this film, not frames as for the AVI, and 40 ms is one
    // frame at 25 frames a second.
    EXPECT_NEAR(double(driver.player().Position()), c.toMs, 40);
    EXPECT_EQ(driver.player().Mode(), mci::Mode::Paused);
  }
  EXPECT_EQ(driver.takeErrors(), QString());
}

TEST_F(PictureWindowTest, PeriodAndCommaStepAFrameOnlyWhilePaused) {
  pauseAt(100);
  // 100 s is frame 2500, so two steps forward show 2501 and 2502, and one back shows 2501 again.
  const struct {
    char key;
    std::int64_t frame;
  } cases[] = {{'.', 100 * kFps + 1}, {'.', 100 * kFps + 2}, {',', 100 * kFps + 1}};
  for (const auto& c : cases) {
    type(c.key);
    EXPECT_EQ(driver.player().Position(), c.frame) << c.key;
  }
  ASSERT_TRUE(FormDriver::dispatch([&] { driver.player().KeyboardPress(btPlay); }));
  // Only the mode is compared, since the position of a playing film moves on by itself.
  type(',');
  EXPECT_EQ(driver.player().Mode(), mci::Mode::Playing) << "playing, the keys do nothing";
}

TEST_F(PictureWindowTest, GreaterAndLessPlayTheListsNextAndPreviousFileAsADoubleClick) {
  // next.avi is the last of the two files and long.avi the first, so the second press of each key
  // finds no further file and must leave the film playing, neither wrapping round nor stopping.
  const struct {
    char key;
    const char* playing;
  } cases[] = {{'>', "next.avi"}, {'>', "next.avi"}, {'<', "long.avi"}, {'<', "long.avi"}};
  // SetUp has just opened a file by a double-click, so these buttons are the measure for the files
  // the keys open.
  const auto doubleClicked = driver.player().UsableButtons();
  for (const auto& c : cases) {
    // The key before may have opened another file and with it another window.
    QWidget* shown = fixture::pictureWindow();
    ASSERT_NE(shown, nullptr);
    type(c.key, shown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return driver.player().FileName().endsWith(QLatin1String(c.playing)); }, kTimeoutMs))
        << c.key << " to " << c.playing;
    EXPECT_EQ(driver.form->FileListBox1->currentItem()->text(), QLatin1String(c.playing)) << "selected in the list";
    EXPECT_EQ(driver.player().Mode(), mci::Mode::Playing);
    EXPECT_EQ(driver.player().UsableButtons(), doubleClicked) << "the bar as a double-click leaves it";
  }
}

// What each track key, T and d say over the picture, as the layer is asked to draw it.
TEST_F(PictureWindowTest, TheTrackKeysTAndDSayWhatTheyChose) {
  // SetUp listed only AVI files. The new film takes the place of long.avi, and the window is
  // fetched again with it.
  driver.form->FileListBox1->setMask(QStringLiteral("*.mkv"));
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("tracks.mkv")));
  window = fixture::pictureWindow();
  ASSERT_NE(window, nullptr);
  QStringList said;
  // The tap holds a reference to the local list, so it must be taken off before the test returns.
  // The loop uses EXPECT and not ASSERT, so a wrong message cannot leave early and skip that.
  mci::setMessageTap([&](const QString& text) { said << text; });
  // The first subtitle track is on at the start, so j goes to 2, 3, off and back to 1, while v
  // hides and shows the track in use. A title goes before a language: the third track has both and
  // says Director. Deinterlacing starts on, so the first d turns it off.
  const struct {
    char key;
    const char* says;
  } cases[] = {{'j', "Subtitles 2/3: fre"},   {'j', "Subtitles 3/3: Director"}, {'j', "Subtitles off"},
               {'j', "Subtitles 1/3: Signs"}, {'v', "Subtitles off"},           {'v', "Subtitles 1/3: Signs"},
               {'#', "Sound 2/2: Commentary"}, {'#', "Sound 1/2: Film"},        {'T', "On top"},
               {'T', "On top off"},           {'d', "Deinterlacing off"},       {'d', "Deinterlacing on"}};
  for (const auto& c : cases) {
    said.clear();
    type(c.key);
    // Comparing whole lists also fails a key that says nothing or says it twice.
    EXPECT_EQ(said, QStringList{QString::fromLatin1(c.says)}) << c.key;
  }
  mci::setMessageTap({});
}

TEST_F(PictureWindowTest, TKeepsThePictureAboveAndDSwitchesTheDeinterlacingForTheRun) {
  // Every row checks both switches, so a key that moved the other one as well would fail.
  const struct {
    char key;
    bool above, deinterlacing;
  } cases[] = {{'T', true, true}, {'d', true, false}, {'T', false, false}, {'d', false, true}};
  for (const auto& c : cases) {
    type(c.key);
    EXPECT_EQ(window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), c.above) << c.key;
    // In Qt, changing the flags of a shown widget hides it until it is shown again, so the window
    // must be visible once the key has been handled.
    EXPECT_EQ(window->isVisible(), true) << "the window stays where it is";
    EXPECT_EQ(port().Deinterlacing(), c.deinterlacing) << c.key;
  }
}

}  // namespace

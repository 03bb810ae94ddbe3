// The main window's three handlers on real files, through the real controls,
// with the null output: the gauge tick and the play-only-music switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>
#include <vector>

#include "Unit1.h"
#include "application.h"
#include "audio/output/audio_output.h"
#include "ffmpeg_fixture.h"
#include "qt_print.h"
#include "wave_fixture.h"

namespace {

// Eight frames make a millisecond, and that is the tolerance the switch tests allow. Half a second
// is 4000 frames, twenty seconds 160000.
constexpr int kRate = 8000;
constexpr int kTimeoutMs = 10000;

// Every frame index the null output is handed, in order.
struct Tap {
  // Guards frames, which the output's callback fills while the test reads it.
  std::mutex mutex;
  std::vector<std::int64_t> frames;
  Tap() {
    mci::setNullAudioTap([this](const float* s, int n, const mci::AudioFormat& f) {
      std::lock_guard lock(mutex);
      for (int i = 0; i < n; ++i) {
        // The samples of the test files encode their own frame number. A negative result means
        // that the frame carries none, and it is left out.
        const std::int64_t index = wavefix::indexOf(s + i * f.channels);
        if (index >= 0) frames.push_back(index);
      }
    });
  }
  // The callback holds this, so it must be gone before the members are.
  ~Tap() { mci::setNullAudioTap(nullptr); }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
  // The last frame heard; -1 before any.
  std::int64_t last() {
    std::lock_guard lock(mutex);
    return frames.empty() ? -1 : frames.back();
  }
  // Returns a copy, taken under the lock. A mark beyond the end gives an empty list instead of an
  // invalid range.
  std::vector<std::int64_t> since(std::size_t mark) {
    std::lock_guard lock(mutex);
    return {frames.begin() + static_cast<std::ptrdiff_t>(std::min(mark, frames.size())), frames.end()};
  }
};

// Gives each test a fresh form over a temporary folder with one short, one long and one unreadable
// file. Tests act through doubleClick and toggle, then look at the player, the gauge and the
// collected errors.
class Unit1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The files are written before the list is pointed at the folder, so its first reading finds
    // them.
    write("short.wav", kRate / 2);
    write("long.wav", kRate * 20);
    wavefix::writeFile(dir.filePath(QStringLiteral("broken.wav")), "this is not a wave file");
    form = std::make_unique<TForm1>();
    form->FileListBox1->setMask(QStringLiteral("*.wav"));
    form->FileListBox1->setDirectory(dir.path());
    // Error texts are gathered instead of shown, so a test can count them and none waits for an
    // answer.
    Application->SetErrorBox([this](const QString&, const QString& text) { errors << text; });
  }
  void TearDown() override {
    // The form goes first, while errors raised as it closes can still be collected; only then is
    // the error box given back.
    form.reset();
    Application->SetErrorBox(nullptr);
  }
  // A failed assertion returns from this helper only, but since it is fatal and happens in SetUp,
  // gtest does not run the test's body.
  void write(const char* name, std::int64_t frames) {
    wavefix::WaveLayout layout;
    layout.rate = kRate;
    ASSERT_TRUE(wavefix::writeFile(dir.filePath(QString::fromLatin1(name)),
                                   wavefix::waveBytes(layout, wavefix::indexedPcm16(frames))));
  }
  // As the user does it: the row selected, then the double-click's event.
  void doubleClick(const QString& name) {
    // Exactly one row must match, so a file that the mask hides fails here and not later in the
    // player.
    const auto items = form->FileListBox1->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << name.toStdString();
    form->FileListBox1->setCurrentItem(items.front());
    dispatch([this] { emit form->FileListBox1->OnDblClick(); });
  }
  void toggle() {
    dispatch([this] { form->CheckBox1->setChecked(!form->CheckBox1->isChecked()); });
  }
  // Runs fn from the event loop, as a real event would be, and under RunGuarded. done is set only
  // after fn has returned, so a caller can check the handler's results at once.
  static void dispatch(std::function<void()> fn) {
    bool done = false;
    QMetaObject::invokeMethod(
        qApp, [&] { RunGuarded(fn); done = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kTimeoutMs));
  }
  TMediaPlayer& player() { return *form->MediaPlayer1; }

  QTemporaryDir dir;
  std::unique_ptr<TForm1> form;
  QStringList errors;
};

}  // namespace

TEST(RoundedPercent, HalfwayGoesToEvenAndNothingOverflows) {
  struct Row {
    std::int64_t position, length;
    int percent;
  };
  // Exact halves go to the even neighbour: 25 of 200 is 12.5 and gives 12, 27 of 200 is 13.5 and
  // gives 14. Outside the range only the side is told: -5 of 100 gives -1 and 500 of 100 gives
  // 101. The row with 21'474'837 x 100 has a position just above what 32 signed bits hold.
  const Row rows[] = {
      {0, 1000, 0},     {1, 200, 0},   {3, 200, 2},   {25, 200, 12},  {27, 200, 14},  {1, 3, 33},
      {2, 3, 67},       {999, 1000, 100}, {1000, 1000, 100},
      {3'000'000'000LL, 6'000'000'000LL, 50},     // P x 100 is far beyond 32 bits
      {21'474'837LL * 100, 21'474'837LL * 100, 100},
      {-5, 100, -1},    {500, 100, 101},             // the gauge clamps what is outside
  };
  for (const Row& r : rows) EXPECT_EQ(RoundedPercent(r.position, r.length), r.percent) << r.position << "/" << r.length;
}

TEST_F(Unit1Test, GaugeFollowsAFileToItsEndAndAFailureLeavesItThere) {
  // Ticks with no file chosen leave the gauge at 0.
  EXPECT_FALSE(QTest::qWaitFor([&] { return form->Gauge1->Progress() != 0; }, 250));
  // Half a second of sound takes the gauge to 100, and the rest of the test relies on that value
  // standing there.
  doubleClick(QStringLiteral("short.wav"));
  ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Gauge1->Progress() == 100; }, kTimeoutMs));

  doubleClick(QStringLiteral("broken.wav"));
  // The file that fails keeps its name in the player but gets no device, the state in which the
  // ticks below must stay quiet.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(player().FileName().endsWith(QStringLiteral("broken.wav")));
  EXPECT_EQ(player().DeviceID(), 0u);
  // Ticks with a file name and no device stay silent and keep the gauge.
  EXPECT_FALSE(QTest::qWaitFor([&] { return errors.size() != 1 || form->Gauge1->Progress() != 100; }, 300));

  // Nothing selected after a refill: the name empties and the gauge stays.
  form->FileListBox1->setDirectory(dir.path());
  // The refill has dropped the selection, so the handler finds no row. That raises the second
  // error.
  dispatch([this] { emit form->FileListBox1->OnDblClick(); });
  EXPECT_EQ(errors.size(), 2);
  EXPECT_TRUE(player().FileName().isEmpty());
  EXPECT_EQ(form->Gauge1->Progress(), 100);
}

// A gauge whose figure cannot change wakes nobody: with nothing open, paused
// or stopped the timer rests after its tick, and any command wakes it, so
// the gauge still shows a seek's place within an interval.
TEST_F(Unit1Test, TheGaugesTimerRestsWhileNothingPlays) {
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Timer1->Ticking(); }, kTimeoutMs)) << "nothing open";
  EXPECT_TRUE(form->Timer1->Enabled());
  doubleClick(QStringLiteral("long.wav"));
  ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
  EXPECT_TRUE(form->Timer1->Ticking()) << "playing";
  dispatch([this] { player().Pause(); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Timer1->Ticking(); }, kTimeoutMs)) << "paused";
  const int before = form->Gauge1->Progress();
  dispatch([this] { player().MoveTo(player().Length() / 2); });
  EXPECT_TRUE(form->Timer1->Ticking()) << "woken by the seek";
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->Gauge1->Progress() == 50; }, kTimeoutMs)) << "from " << before;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Timer1->Ticking(); }, kTimeoutMs)) << "still paused";
  dispatch([this] { player().Pause(); });  // plays on
  EXPECT_TRUE(form->Timer1->Ticking());
  EXPECT_EQ(player().Mode(), mci::Mode::Playing);
}

TEST_F(Unit1Test, SwitchBeforeAnyFileChangesNothing) {
  toggle();
  EXPECT_TRUE(form->CheckBox1->Checked());
  EXPECT_EQ(player().Display(), nullptr);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Unit1Test, SwitchWhileAWavePlaysResumesAtTheSameSample) {
  // Set before the file is opened, so no frame is missed.
  Tap tap;
  doubleClick(QStringLiteral("long.wav"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tap.size() > kRate / 4; }, kTimeoutMs));
  // Taken before the switch, so the list read from here holds the last frames of the old playback
  // as well as the first of the new.
  const std::size_t mark = tap.size();
  toggle();
  EXPECT_EQ(player().Display(), form->Panel1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().Mode() == mci::Mode::Playing; }, kTimeoutMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tap.size() > mark + kRate / 4; }, kTimeoutMs));
  // Starts one frame before the mark, so that a jump right at the mark has a frame to be compared
  // with. The test for 0 keeps the unsigned mark from wrapping.
  const auto frames = tap.since(mark > 0 ? mark - 1 : 0);
  // The one place where the frames do not follow each other is the switch.
  std::size_t jumps = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (frames[i] == frames[i - 1] + 1) continue;
    ++jumps;
    // Eight frames either way. After frame 5000 the next should be 5001; 5009 still passes and
    // 5010 does not.
    EXPECT_LE(std::abs(frames[i] - (frames[i - 1] + 1)), kRate / 1000)
        << "resumed at " << frames[i] << " after " << frames[i - 1] << ": more than a millisecond away";
  }
  // No jump at all is fine too: the sound then went on at the exact frame.
  EXPECT_LE(jumps, 1u);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Unit1Test, SwitchAtTheEndStartsOverAndWhilePausedPlaysOn) {
  Tap tap;
  doubleClick(QStringLiteral("short.wav"));
  // The clock reaches the end as the output takes the last period, a moment
  // before the tap has been handed it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return player().Position() == player().Length() && tap.last() == kRate / 2 - 1; }, kTimeoutMs));
  // Everything of the short file has been heard by now, up to frame 3999, so whatever comes after
  // the mark was played by the switch.
  std::size_t mark = tap.size();
  toggle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tap.size() > mark; }, kTimeoutMs));
  EXPECT_EQ(tap.since(mark).front(), 0) << "the switch after the end plays from the start";

  doubleClick(QStringLiteral("long.wav"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().Position() > 200; }, kTimeoutMs));
  dispatch([this] { player().Pause(); });
  ASSERT_EQ(player().Mode(), mci::Mode::Paused);
  // Milliseconds, turned into frames below: held at 250, the sound must go on between frames 1992
  // and 2008.
  const std::int64_t held = player().Position();
  // Taken again after the pause, so the frames heard before it are not mistaken for the ones after
  // the switch.
  mark = tap.size();
  toggle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tap.size() > mark; }, kTimeoutMs));
  EXPECT_EQ(player().Mode(), mci::Mode::Playing);
  EXPECT_LE(std::abs(tap.since(mark).front() - held * kRate / 1000), kRate / 1000);
}

TEST_F(Unit1Test, SwitchWhenTheFileIsGoneShowsTheErrorAndKeepsTheTarget) {
  doubleClick(QStringLiteral("long.wav"));
  // The name is removed while the file plays. The switch has to open it by name again, and that is
  // what fails.
  ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("long.wav"))));
  toggle();
  ASSERT_EQ(errors.size(), 1);
  // The target was changed before the opening failed, and the failure does not take it back.
  EXPECT_EQ(player().Display(), form->Panel1);
  EXPECT_EQ(player().DeviceID(), 0u);
}

namespace {

// The device's own picture window: a visible top-level captioned with the file's name.
QWidget* pictureWindow(const QString& caption) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == caption) return w;
  return nullptr;
}

}  // namespace

class Unit1AviTest : public Unit1Test {
 protected:
  void SetUp() override {
    // The base makes the folder and the form that the lines below use. Skipping ends SetUp, and
    // gtest then leaves the test's body out.
    Unit1Test::SetUp();
    if (fixture::ffmpegProgram().isEmpty()) GTEST_SKIP() << "the ffmpeg command line is not installed; it makes the AVI";
    ASSERT_TRUE(fixture::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=20", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=8000:duration=20", "-c:v", "mpeg4", "-g", "12",
                                 "-c:a", "pcm_s16le"},
                                dir.filePath(QStringLiteral("clip.avi"))));
    // Set after the clip exists: the list read the folder earlier, and doubleClick needs a row for
    // the new file.
    form->FileListBox1->setMask(QStringLiteral("*.avi"));
  }
};

TEST_F(Unit1AviTest, SwitchBeforeAnyFileLeavesTheNextPictureInItsOwnWindow) {
  toggle();  // ticked with no file chosen: changes nothing
  doubleClick(QStringLiteral("clip.avi"));
  ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
  // The box is ticked, yet the picture has no target: the tick acts on a file when it changes, not
  // on one opened later.
  EXPECT_EQ(player().Display(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return pictureWindow(QStringLiteral("clip.avi")) != nullptr; }, kTimeoutMs));
}

TEST_F(Unit1AviTest, SwitchWhilePlayingMovesThePictureBothWaysAtTheSameFrame) {
  doubleClick(QStringLiteral("clip.avi"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pictureWindow(QStringLiteral("clip.avi")) != nullptr; }, kTimeoutMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().Position() >= 10; }, kTimeoutMs));

  for (QWidget* target : {static_cast<QWidget*>(form->Panel1), static_cast<QWidget*>(nullptr)}) {
    // Pausing first makes "the same frame" exact to check: the switch plays on from it.
    dispatch([this] { player().Pause(); });
    const std::int64_t frame = player().Position();
    toggle();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(player().Display(), target);
    EXPECT_EQ(player().Mode(), mci::Mode::Playing);
    EXPECT_GE(player().Position(), frame);
    EXPECT_LE(player().Position(), frame + 2) << "resumed far from the frame where it stood";
    if (target)
      EXPECT_EQ(pictureWindow(QStringLiteral("clip.avi")), nullptr);
    else  // it shows itself with its first frame
      EXPECT_TRUE(QTest::qWaitFor([&] { return pictureWindow(QStringLiteral("clip.avi")) != nullptr; }, kTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player().Position() > frame + 5; }, kTimeoutMs)) << "it plays on";
  }
}

// A file with nothing to play plays to its end at once: the notice, the
// buttons of a file played through, and the gauge at 100.
TEST_F(Unit1Test, EmptyWaveEndsAtOnceWithTheGaugeFull) {
  write("empty.wav", 0);
  form->FileListBox1->setDirectory(dir.path());
  bool notified = false;
  QObject::connect(&player(), &TMediaPlayer::OnNotify, [&] { notified = true; });
  doubleClick(QStringLiteral("empty.wav"));
  ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return notified; }, kTimeoutMs));
  EXPECT_EQ(player().NotifyValue(), mci::Notice::Successful);
  EXPECT_EQ(player().Length(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->Gauge1->Progress() == 100; }, kTimeoutMs));
  EXPECT_TRUE(player().Button(btPlay)->isEnabled());
  EXPECT_FALSE(player().Button(btPause)->isEnabled());
  EXPECT_FALSE(player().Button(btStop)->isEnabled());
}

// The other formats under "All files": the same handlers, gauge and switch.
class Unit1MediaTest : public Unit1Test {
 protected:
  void SetUp() override {
    Unit1Test::SetUp();
    if (fixture::ffmpegProgram().isEmpty()) GTEST_SKIP() << "the ffmpeg command line is not installed; it makes the files";
    // Half a second, so that the gauge soon reaches its end; the clip below is long enough to be
    // switched while it plays.
    ASSERT_TRUE(fixture::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.5", "-c:a",
                                 "libmp3lame"},
                                dir.filePath(QStringLiteral("short.mp3"))));
    ASSERT_TRUE(fixture::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=8", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100:duration=8", "-c:v", "mpeg4", "-g", "12",
                                 "-c:a", "aac"},
                                dir.filePath(QStringLiteral("clip.mp4"))));
    form->FileListBox1->setMask(QStringLiteral("*.*"));
  }
};

TEST_F(Unit1MediaTest, AllFilesPlaysThemWithTheGaugeAndTheSwitch) {
  doubleClick(QStringLiteral("short.mp3"));
  ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Gauge1->Progress() == 100; }, kTimeoutMs));

  doubleClick(QStringLiteral("clip.mp4"));
  ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pictureWindow(QStringLiteral("clip.mp4")) != nullptr; }, kTimeoutMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Gauge1->Progress() >= 5; }, kTimeoutMs));  // 0.4 s in
  toggle();
  ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
  EXPECT_EQ(player().Display(), form->Panel1);
  EXPECT_EQ(pictureWindow(QStringLiteral("clip.mp4")), nullptr);
  // Read after the switch, so the wait proves progress in the panel, not in the window left
  // behind.
  const std::int64_t at = player().Position();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().Position() > at + 200; }, kTimeoutMs)) << "it plays on, in ms";
}

// The avivideo device through the command layer, on AVIs made in the run whose
// frame n is a flat grey that encodes n, and whose sound (if any) is a ramp
// whose sample value is its own index modulo 32768.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/output/audio_output.h"
#include "ffmpeg_fixture.h"
#include "layer_device.h"
#include "mci.h"

namespace {

using namespace mci;
using namespace layer;

constexpr int kFrames = 30;  // 1.2 s at 25 fps
constexpr int kRate = 44100;
// Pictures whose rows are no whole number of the scaler's vectors.
constexpr const char* kOddSizes[] = {"602x450", "33x17", "1919x1079"};

using fixture::frameShown;
using fixture::showsFrame;

class AviVideo : public fixture::FfmpegSuite<AviVideo, layer::DeviceTest> {
 public:
  static bool makeFiles() {
    const QString picture = fixture::indexedPicture(1.2);
    const auto ramp = [](double seconds) {
      return QStringLiteral("aevalsrc='mod(n,32768)/32768':s=%1:d=%2").arg(kRate).arg(seconds);
    };
    // A keyframe every 10 frames, so that seeks and steps back cross them.
    const QStringList video{"-c:v", "mpeg4", "-q:v", "2", "-g", "10"};
    bool ok = make("sound.avi", {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", ramp(1.2)}, video, true) &&
              make("silent.avi", {"-f", "lavfi", "-i", picture}, video, false) &&
              make("short.avi", {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", ramp(0.4)}, video, true) &&
              make("novideo.avi", {"-f", "lavfi", "-i", ramp(0.4)}, {}, true) &&
              make("longsound.avi", {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", ramp(1.6)}, video, true) &&
              make("bframes.avi", {"-f", "lavfi", "-i", picture}, video + QStringList{"-bf", "2"}, false) &&
              make("h264.avi", {"-f", "lavfi", "-i", picture}, fixture::largeH264(), false);
    for (const char* size : kOddSizes)
      ok = ok && make((QByteArray(size) + ".avi").constData(),
                      {"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=%1:r=25:d=0.4").arg(QLatin1String(size))},
                      {"-c:v", "mjpeg"}, false);
    QFile text(path("text.avi"));
    ok = ok && text.open(QIODevice::WriteOnly) && text.write("#EXTM3U\nsound.avi\n") > 0;
    text.close();
    QFile whole(path("sound.avi")), cut(path("cut.avi"));
    return ok && whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly) && cut.write(whole.read(100)) == 100;
  }

 protected:
  void TearDown() override {
    setNullAudioTap(nullptr);
    layer::DeviceTest::TearDown();
  }

  static bool make(const char* name, QStringList inputs, const QStringList& video, bool sound) {
    QStringList args = inputs + video;
    if (sound) args << QStringList{"-c:a", "pcm_s16le", "-ac", "1"};
    return static_cast<bool>(fixture::ffmpeg(args, path(name)));
  }
  DeviceId open(const char* name, bool resume = false) { return openAs(path(name), "avivideo", resume); }

  // The device's own window: visible and captioned with the file's name.
  static QWidget* ownWindow(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == QString::fromLatin1(name)) return w;
    return nullptr;
  }

  void seekAndStep(const char* file);

  // sound.avi playing into `target`, shown at the picture's size, past frame `past`; 0 on failure.
  DeviceId playingInto(QWidget& target, std::int64_t past) {
    target.resize(64, 48);
    target.show();
    const DeviceId id = open("sound.avi");
    if (window(id, &target) != MCIERR_NONE || command(id, Command::MCI_PLAY) != MCIERR_NONE || !reaches(id, past, 5000))
      return 0;
    return id;
  }
};

// What the null output was given: the first and the last sample that is not
// silence, as the ramp's value (the sample's index modulo 32768).
struct SoundTap {
  std::mutex mutex;
  std::optional<int> firstValue, lastValue;
  void listen() {
    setNullAudioTap([this](const float* samples, int frames, const AudioFormat& format) {
      std::lock_guard lock(mutex);
      for (int i = 0; i < frames * format.channels; ++i) {
        if (samples[i] == 0.0f) continue;
        lastValue = static_cast<int>(std::lround(samples[i] * 32768.0f));
        if (!firstValue) firstValue = lastValue;
      }
    });
  }
  std::optional<int> first() {
    std::lock_guard lock(mutex);
    return firstValue;
  }
  std::optional<int> last() {
    std::lock_guard lock(mutex);
    return lastValue;
  }
};

TEST_F(AviVideo, OpensStoppedAtFrameZeroWithFramesAsLength) {
  const DeviceId id = open("sound.avi");
  EXPECT_EQ(status(id, StatusItem::Length), kFrames);
  EXPECT_EQ(status(id, StatusItem::Position), 0);
  EXPECT_EQ(mode(id), Mode::Stopped);
  const std::pair<Capability, std::int64_t> caps[] = {
      {Capability::CanPlay, 1}, {Capability::HasVideo, 1}, {Capability::CanStep, 1},
      {Capability::CanRecord, 0}, {Capability::CanEject, 0}};
  for (const auto& [capability, expected] : caps) {
    Params p;
    p.capability = capability;
    EXPECT_EQ(sendCommand(id, Command::MCI_GETDEVCAPS, p), MCIERR_NONE);
    EXPECT_EQ(p.result, expected) << static_cast<int>(capability);
  }
  EXPECT_EQ(command(id, Command::MCI_RECORD), MCIERR_CANNOT_RECORD);
}

TEST_F(AviVideo, OwnWindowAtNaturalSizeShowsFrameZeroAndGoesWithTheDevice) {
  const DeviceId id = open("sound.avi");
  ASSERT_EQ(window(id, nullptr), MCIERR_NONE);
  QWidget* own = fixture::pictureWindow(QStringLiteral("sound.avi"));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->size(), QSize(64, 48));
  EXPECT_TRUE(showsFrame(own, 0));
  // The user makes it wider: the picture keeps its aspect (133x100) between black bars.
  own->resize(160, 100);
  ASSERT_EQ(seek(id, 12), MCIERR_NONE);
  EXPECT_TRUE(showsFrame(own, 12));
  EXPECT_EQ(frameShown(own, QPoint(15, 2)), 12);
  EXPECT_EQ(frameShown(own, QPoint(144, 97)), 12);
  const QImage grabbed = own->grab().toImage();
  EXPECT_EQ(grabbed.pixel(2, 50), qRgb(0, 0, 0));
  EXPECT_EQ(grabbed.pixel(157, 50), qRgb(0, 0, 0));
  close(id);
  EXPECT_EQ(ownWindow("sound.avi"), nullptr);
}

TEST_F(AviVideo, TargetWidgetTakesThePictureAndRefusesWhatCannotShowIt) {
  QWidget host;
  host.resize(300, 200);
  auto* target = new QWidget(&host);
  target->setGeometry(10, 10, 100, 80);
  auto* empty = new QWidget(&host);
  empty->setGeometry(0, 0, 0, 20);
  host.show();

  const DeviceId id = open("sound.avi");
  ASSERT_EQ(window(id, nullptr), MCIERR_NONE);
  ASSERT_NE(fixture::pictureWindow(QStringLiteral("sound.avi")), nullptr);
  ASSERT_EQ(window(id, target), MCIERR_NONE);
  EXPECT_EQ(ownWindow("sound.avi"), nullptr) << "moving to a target hides the own window at once";
  EXPECT_TRUE(showsFrame(target, 0));

  EXPECT_EQ(window(id, empty), MCIERR_TARGET_REFUSED);
  ASSERT_EQ(seek(id, 17), MCIERR_NONE);
  EXPECT_TRUE(showsFrame(target, 17)) << "a refused target leaves the previous one";

  target->resize(200, 150);  // the picture follows the target's size
  EXPECT_TRUE(QTest::qWaitFor([&] { return frameShown(target, QPoint(195, 145)) == 17; }, 5000));

  ASSERT_EQ(window(id, nullptr), MCIERR_NONE);
  QWidget* own = fixture::pictureWindow(QStringLiteral("sound.avi"));
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(showsFrame(own, 17));

  // A target that goes away first (its window closed before the device) takes our surface with it.
  auto* doomed = new QWidget(&host);
  doomed->setGeometry(0, 100, 64, 48);
  ASSERT_EQ(window(id, doomed), MCIERR_NONE);
  delete doomed;
  ASSERT_EQ(seek(id, 3), MCIERR_NONE);
  ASSERT_EQ(command(id, Command::MCI_PLAY), MCIERR_NONE);
  EXPECT_TRUE(reaches(id, 6, 5000));
  EXPECT_EQ(ownWindow("sound.avi"), nullptr) << "playing on does not bring the own window back";
  close(id);
}

// With B-frames an AVI stores frames out of their order, and a keyframe's place
// in the file lies before its time.
TEST_F(AviVideo, SeekAndStepShowExactlyTheFrameAndStayStopped) {
  for (const char* file : {"sound.avi", "bframes.avi", "h264.avi"}) {
    SCOPED_TRACE(file);
    seekAndStep(file);
  }
}

void AviVideo::seekAndStep(const char* file) {
  QWidget target;
  // Large enough that a large picture drawn into it keeps its grey exact.
  target.resize(320, 240);
  target.show();
  const DeviceId id = open(file);
  ASSERT_EQ(window(id, &target), MCIERR_NONE);
  // Forward within a group, onto and past keyframes, and back across them.
  for (int to : {7, 10, 13, 29, 3, 21, 9, 0}) {
    ASSERT_EQ(seek(id, to), MCIERR_NONE);
    EXPECT_EQ(status(id, StatusItem::Position), to);
    EXPECT_EQ(mode(id), Mode::Stopped);
    EXPECT_TRUE(showsFrame(&target, to)) << "seek to " << to;
  }
  const std::pair<int, int> steps[] = {{0, 1}, {1, 1}, {10, -1}, {9, 1}, {20, -1}, {0, -1}, {29, 1}, {30, -1}};
  for (const auto& [from, by] : steps) {
    ASSERT_EQ(seek(id, from), MCIERR_NONE);
    ASSERT_EQ(step(id, by), MCIERR_NONE);
    const int expected = std::clamp(from + by, 0, kFrames);
    EXPECT_EQ(status(id, StatusItem::Position), expected) << from << " by " << by;
    EXPECT_EQ(mode(id), Mode::Stopped);
    EXPECT_TRUE(showsFrame(&target, std::min(expected, kFrames - 1))) << from << " by " << by;
  }
  Params end;
  end.seekTo = SeekTo::End;
  ASSERT_EQ(sendCommand(id, Command::MCI_SEEK, end), MCIERR_NONE);
  EXPECT_EQ(status(id, StatusItem::Position), kFrames);
  EXPECT_TRUE(showsFrame(&target, kFrames - 1));
  close(id);
}

TEST_F(AviVideo, PicturesOfAnySizePlayToTheEndInTheirOwnWindow) {
  for (const char* size : kOddSizes) {
    SCOPED_TRACE(size);
    const QByteArray name = QByteArray(size) + ".avi";
    const DeviceId id = open(name.constData());
    ASSERT_EQ(window(id, nullptr), MCIERR_NONE);
    EXPECT_EQ(layer::playToEnd(id), Notice::Successful);
    QWidget* own = fixture::pictureWindow(QString::fromLatin1(name));
    ASSERT_NE(own, nullptr);
    own->resize(own->width() / 2 + 3, own->height() + 1);  // and into an odd window
    ASSERT_EQ(seek(id, 5), MCIERR_NONE);
    QTest::qWait(50);
    close(id);
  }
}

// Sound, silence and a sound track shorter than the picture pace alike; the
// last frame of a reordering decoder comes out only as it drains.
TEST_F(AviVideo, PlaysAtRealPaceToThePicturesEnd) {
  // Into the one-pixel strip too, where nothing of the picture is decoded but now and then a keyframe.
  const std::pair<const char*, QSize> cases[] = {{"sound.avi", {64, 48}},   {"silent.avi", {64, 48}},
                                                 {"short.avi", {64, 48}},   {"bframes.avi", {64, 48}},
                                                 {"sound.avi", {193, 1}},   {"bframes.avi", {193, 1}}};
  for (const auto& [file, size] : cases) {
    SCOPED_TRACE(file);
    SCOPED_TRACE(size.height());
    QWidget target;
    target.resize(size);
    target.show();
    const DeviceId id = open(file);
    ASSERT_EQ(window(id, &target), MCIERR_NONE);
    std::vector<Notice> notices;
    Params play;
    play.notify = [&](Notice n) { notices.push_back(n); };
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(sendCommand(id, Command::MCI_PLAY, play), MCIERR_NONE);
    EXPECT_EQ(mode(id), Mode::Playing);

    std::int64_t last = 0;
    bool monotonic = true;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      const std::int64_t now = status(id, StatusItem::Position);
      monotonic = monotonic && now >= last;
      last = now;
      return now >= 10;
    }, 5000));
    // Frame 10 is not shown before its time (0.4 s), whatever the sound.
    EXPECT_GE(clock.elapsed(), 400 - 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, 10000));
    EXPECT_GE(clock.elapsed(), 1200 - 40);
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(notices, std::vector<Notice>{Notice::Successful});
    EXPECT_EQ(status(id, StatusItem::Position), kFrames);
    EXPECT_EQ(mode(id), Mode::Stopped);
    EXPECT_TRUE(showsFrame(&target, kFrames - 1));
    close(id);
  }
}

// The natural end is the later of picture and sound: a sound that outlasts the
// picture is heard to its end (PCM in an AVI has no stream duration to go by).
TEST_F(AviVideo, SoundLongerThanThePicturePlaysToItsEnd) {
  const DeviceId id = open("longsound.avi");
  std::vector<Notice> notices;
  Params play;
  play.notify = [&](Notice n) { notices.push_back(n); };
  QElapsedTimer clock;
  clock.start();
  ASSERT_EQ(sendCommand(id, Command::MCI_PLAY, play), MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, 10000));
  EXPECT_GE(clock.elapsed(), 1600 - 40);
  EXPECT_EQ(notices, std::vector<Notice>{Notice::Successful});
  EXPECT_EQ(status(id, StatusItem::Position), status(id, StatusItem::Length));
  close(id);
}

TEST_F(AviVideo, PlayFromASeekStartsSoundAndPictureAtThatFrame) {
  QWidget target;
  target.resize(64, 48);
  target.show();
  const DeviceId id = open("sound.avi");
  ASSERT_EQ(window(id, &target), MCIERR_NONE);
  const int from = 15;
  ASSERT_EQ(seek(id, from), MCIERR_NONE);
  ASSERT_TRUE(showsFrame(&target, from));
  SoundTap sound;
  sound.listen();
  ASSERT_EQ(command(id, Command::MCI_PLAY), MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sound.first().has_value(); }, 5000));
  EXPECT_EQ(*sound.first(), from * kRate / 25 % 32768);
  ASSERT_TRUE(reaches(id, from + 1, 5000));
}

// The frames a widget shows, one reading at each turn of the event loop,
// each distinct one once, in order, until `done` holds of them.
static std::vector<int> framesSeenUntil(QWidget* widget, const std::function<bool(const std::vector<int>&)>& done) {
  std::vector<int> seen;
  (void)QTest::qWaitFor(
      [&] {
        if (widget->isVisible()) {
          const int frame = frameShown(widget);
          if (seen.empty() || seen.back() != frame) seen.push_back(frame);
        }
        return done(seen);
      },
      5000);
  return seen;
}

// A seek while playing, as the window's keys and the bar move it: the first
// new picture is the target's exact frame, never one decoded on the way, and
// the first sound is its exact sample.
TEST_F(AviVideo, ASeekWhilePlayingShowsTheTargetFirstWithItsSound) {
  QWidget target;
  const DeviceId id = playingInto(target, 3);
  ASSERT_NE(id, 0u);
  const int before = frameShown(&target);
  SoundTap sound;
  sound.listen();
  const int to = 22;
  ASSERT_EQ(seek(id, to), MCIERR_NONE);
  ASSERT_EQ(command(id, Command::MCI_PLAY), MCIERR_NONE);
  const auto seen = framesSeenUntil(&target, [&](const std::vector<int>& s) { return !s.empty() && s.back() > to; });
  const auto first = std::find_if(seen.begin(), seen.end(), [&](int f) { return f > before + 2; });
  ASSERT_NE(first, seen.end());
  EXPECT_EQ(*first, to) << "the first new picture";
  ASSERT_TRUE(QTest::qWaitFor([&] { return sound.first().has_value(); }, 5000));
  EXPECT_EQ(*sound.first(), to * kRate / 25 % 32768);
}

// A held key: each seek supersedes the one before, so the picture ends at the
// last target and never goes back to an earlier one after it.
TEST_F(AviVideo, ABurstOfSeeksEndsAtTheLastTargetWithoutABacklog) {
  QWidget target;
  const DeviceId id = playingInto(target, 2);
  ASSERT_NE(id, 0u);
  const int last = 12;
  for (int to = 21; to >= last; --to) {  // backwards: a backlog would show the targets in turn, falling
    ASSERT_EQ(seek(id, to), MCIERR_NONE);
    ASSERT_EQ(command(id, Command::MCI_PLAY), MCIERR_NONE);
  }
  const auto seen = framesSeenUntil(&target, [&](const std::vector<int>& s) { return !s.empty() && s.back() > last + 4; });
  const auto landed = std::find(seen.begin(), seen.end(), last);
  ASSERT_NE(landed, seen.end()) << "the last target is shown";
  EXPECT_TRUE(std::is_sorted(landed, seen.end())) << "an older target came after it";
  EXPECT_GE(status(id, StatusItem::Position), last);
}

// The "Play only music" switch's reopen, into the own window and into the
// strip: the surface shows itself first with the frame due, never with the
// file's first frame or one from before the stop.
TEST_F(AviVideo, TheSwitchsReopenFirstShowsTheFrameDue) {
  QWidget host;
  host.resize(300, 100);
  auto* strip = new QWidget(&host);
  strip->setGeometry(0, 50, 193, 1);
  host.show();
  for (QWidget* into : {static_cast<QWidget*>(nullptr), static_cast<QWidget*>(strip)}) {
    SCOPED_TRACE(into ? "into the strip" : "into the own window");
    DeviceId id = open("sound.avi");
    ASSERT_EQ(window(id, into ? nullptr : strip), MCIERR_NONE);
    ASSERT_EQ(command(id, Command::MCI_PLAY), MCIERR_NONE);
    ASSERT_TRUE(reaches(id, 10, 5000));
    const std::int64_t at = status(id, StatusItem::Position);
    close(id, true);

    id = open("sound.avi", true);
    ASSERT_EQ(window(id, into), MCIERR_NONE);
    ASSERT_EQ(seek(id, at, true), MCIERR_NONE);
    ASSERT_EQ(command(id, Command::MCI_PLAY), MCIERR_NONE);
    // The picture's own surface: the window, or the one laid over the strip.
    QWidget* shown = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      shown = into ? into->findChild<QWidget*>() : ownWindow("sound.avi");
      return shown && shown->isVisible();
    }, 5000));
    const auto seen = framesSeenUntil(shown, [](const std::vector<int>& s) { return !s.empty(); });
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(seen.front(), at) << "a frame from before the stop";
    // The sound resumes a latency past the frame shown at the stop: the frame due then.
    EXPECT_LE(seen.front(), at + 3);
    close(id);
  }
}

TEST_F(AviVideo, PauseKeepsTheFrameShownAndPlayGoesOnFromIt) {
  QWidget target;
  target.resize(64, 48);
  target.show();
  const DeviceId id = open("sound.avi");
  ASSERT_EQ(window(id, &target), MCIERR_NONE);
  ASSERT_EQ(command(id, Command::MCI_PLAY), MCIERR_NONE);
  ASSERT_TRUE(reaches(id, 6, 5000));
  ASSERT_EQ(command(id, Command::MCI_PAUSE), MCIERR_NONE);
  EXPECT_EQ(mode(id), Mode::Paused);
  const std::int64_t held = status(id, StatusItem::Position);
  EXPECT_TRUE(showsFrame(&target, static_cast<int>(held)));
  EXPECT_EQ(status(id, StatusItem::Position), held);

  SoundTap sound;
  sound.listen();
  ASSERT_EQ(command(id, Command::MCI_PLAY), MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sound.first().has_value(); }, 5000));
  // The sound goes on inside the frame that stayed shown.
  const int sample = *sound.first();
  EXPECT_GE(sample, held * kRate / 25);
  EXPECT_LT(sample, (held + 1) * kRate / 25);
  ASSERT_TRUE(reaches(id, held + 1, 5000));

  ASSERT_EQ(command(id, Command::MCI_STOP), MCIERR_NONE);
  EXPECT_EQ(mode(id), Mode::Stopped);
  const std::int64_t stopped = status(id, StatusItem::Position);
  EXPECT_TRUE(showsFrame(&target, static_cast<int>(stopped)));
}

// The audio-only switch: close, reopen into the one-pixel strip, seek back, play on.
TEST_F(AviVideo, ReopenedIntoAStripResumesAtTheSameFrame) {
  QWidget host;
  host.resize(300, 100);
  auto* strip = new QWidget(&host);
  strip->setGeometry(0, 50, 193, 1);
  host.show();

  DeviceId id = open("sound.avi");
  ASSERT_EQ(window(id, nullptr), MCIERR_NONE);
  SoundTap before;
  before.listen();
  ASSERT_EQ(command(id, Command::MCI_PLAY), MCIERR_NONE);
  ASSERT_TRUE(reaches(id, 8, 5000));
  const std::int64_t at = status(id, StatusItem::Position);
  close(id, true);
  setNullAudioTap(nullptr);
  ASSERT_TRUE(before.last().has_value());

  id = open("sound.avi", true);
  ASSERT_EQ(window(id, strip), MCIERR_NONE);
  ASSERT_EQ(seek(id, at, true), MCIERR_NONE);
  EXPECT_TRUE(showsFrame(strip, static_cast<int>(at)));
  EXPECT_EQ(ownWindow("sound.avi"), nullptr);
  SoundTap sound;
  sound.listen();
  ASSERT_EQ(command(id, Command::MCI_PLAY), MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sound.first().has_value(); }, 5000));
  // The sound goes on from the sample after the last one played, not from the frame's start.
  EXPECT_EQ(*sound.first(), (*before.last() + 1) % 32768);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frameShown(strip) > at; }, 5000)) << "the strip's picture moves on";
  EXPECT_EQ(ownWindow("sound.avi"), nullptr);

  // Playing into the strip skips what cannot be seen; a pause still shows its frame exactly.
  ASSERT_TRUE(reaches(id, 23, 5000));
  ASSERT_EQ(command(id, Command::MCI_PAUSE), MCIERR_NONE);
  const std::int64_t paused = status(id, StatusItem::Position);
  EXPECT_TRUE(showsFrame(strip, static_cast<int>(paused)));
}

// Only the whole request, a close that keeps its stop point, an open of the
// same file that takes it and a seek back to where it stood made first thing
// after it, resumes inside the frame; any other seek goes to the frame's start.
TEST_F(AviVideo, OtherSeeksAfterAReopenGoToTheFrameStart) {
  ASSERT_TRUE(QFile::exists(path("copy.avi")) || QFile::copy(path("sound.avi"), path("copy.avi")));
  struct Case {
    const char* what;
    const char* reopened;
    std::int64_t moveBy;
    bool playFirst;
    bool keep, reopenResumes, seekResumes;
  };
  const Case cases[] = {
      {"another position", "sound.avi", 3, false, true, true, true},
      {"another file", "copy.avi", 0, false, true, true, true},
      {"played first", "sound.avi", 0, true, true, true, true},
      {"the close kept nothing", "sound.avi", 0, false, false, true, true},
      {"the open did not take it", "sound.avi", 0, false, true, false, true},
      {"a plain seek", "sound.avi", 0, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceId id = open("sound.avi");
    ASSERT_EQ(command(id, Command::MCI_PLAY), MCIERR_NONE);
    ASSERT_TRUE(reaches(id, 5, 5000));
    const std::int64_t to = status(id, StatusItem::Position) + c.moveBy;
    close(id, c.keep);
    id = openAs(path(c.reopened), "avivideo", c.reopenResumes);
    if (c.playFirst) {
      ASSERT_EQ(command(id, Command::MCI_PLAY), MCIERR_NONE);
      ASSERT_EQ(command(id, Command::MCI_PAUSE), MCIERR_NONE);
    }
    ASSERT_EQ(seek(id, to, c.seekResumes), MCIERR_NONE);
    SoundTap sound;
    sound.listen();
    ASSERT_EQ(command(id, Command::MCI_PLAY), MCIERR_NONE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sound.first().has_value(); }, 5000));
    EXPECT_EQ(*sound.first(), to * kRate / 25 % 32768);
    setNullAudioTap(nullptr);
    close(id);
  }
}

// Sound alone: heard from its start to its end, no window, steps of 40 ms.
TEST_F(AviVideo, SoundAlonePlaysWithoutAWindowAndSteps) {
  const DeviceId id = open("novideo.avi");
  const std::int64_t length = status(id, StatusItem::Length);
  EXPECT_GE(length, 10);  // 0.4 s, or a little more as the encoder rounds it up to its frames
  EXPECT_LE(length, 11);
  Params caps;
  caps.capability = Capability::HasVideo;
  ASSERT_EQ(sendCommand(id, Command::MCI_GETDEVCAPS, caps), MCIERR_NONE);
  EXPECT_EQ(caps.result, 0);
  EXPECT_EQ(window(id, nullptr), MCIERR_NO_WINDOW);
  ASSERT_EQ(step(id, 3), MCIERR_NONE);
  EXPECT_EQ(status(id, StatusItem::Position), 3);
  ASSERT_EQ(step(id, -2), MCIERR_NONE);
  EXPECT_EQ(status(id, StatusItem::Position), 1);
  ASSERT_EQ(seek(id, 0), MCIERR_NONE);
  SoundTap tap;
  tap.listen();
  EXPECT_EQ(layer::playToEnd(id), Notice::Successful);
  EXPECT_EQ(status(id, StatusItem::Position), length);
  EXPECT_EQ(tap.first(), 1) << "from the first sample on";
  EXPECT_GE(tap.last(), static_cast<int>(0.4 * kRate) - 1) << "to the last";
}

TEST_F(AviVideo, FilesWithoutAPictureToPlayAreRefused) {
  const std::pair<const char*, ErrorCode> cases[] = {
      {"text.avi", MCIERR_INVALID_FILE}, {"cut.avi", MCIERR_INVALID_FILE}};
  for (const auto& [name, expected] : cases) {
    Params p;
    p.element = path(name).toStdString();
    EXPECT_EQ(sendCommand(0, Command::MCI_OPEN, p), expected) << name;
    EXPECT_EQ(p.device, 0u);
  }
}

}  // namespace

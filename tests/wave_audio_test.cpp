// The waveaudio device through the layer's commands, on the null output.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "audio/output/audio_output.h"
#include "input/ffmpeg_input.h"
#include "layer_device.h"
#include "mci.h"
#include "wave_fixture.h"

using namespace mci;
using namespace layer;
using wavefix::WaveLayout;

namespace {

// What the null output played: the index of the first sounding frame after arm().
class Tap {
 public:
  // The tap holds `this`, so a Tap has to stay at one address for as long as it is set.
  Tap() {
    setNullAudioTap([this](const float* samples, int frames, const AudioFormat& format) {
      std::lock_guard lock(mutex_);
      // Until arm() is called nothing counts, and once a frame is found later blocks are passed
      // over, so first_ keeps the earliest sounding frame.
      if (!armed_ || first_ >= 0) return;
      for (int i = 0; i < frames; ++i) {
        // Samples are interleaved: in stereo, frame 3 begins at sample 6. The test below and
        // indexOf both read two channels, so the format needs at least two.
        const float* frame = samples + static_cast<std::ptrdiff_t>(i) * format.channels;
        // Both channels must be looked at: frame 32767 holds 32768, which is 0 in channel 0 and 1
        // in channel 1.
        if (frame[0] != 0.0f || frame[1] != 0.0f) {
          first_ = wavefix::indexOf(frame);
          return;
        }
      }
    });
  }
  // Takes the tap away before the members it uses are gone; the fixture, and any device a test
  // left open in it, outlives a Tap local to the test.
  ~Tap() { setNullAudioTap({}); }
  // Forgets any earlier find, so one Tap serves several plays. Call it while the device is silent,
  // or the tail of the previous sound may be taken for the new start.
  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
    first_ = -1;
  }
  std::int64_t first() const {
    std::lock_guard lock(mutex_);
    return first_;
  }

 private:
  mutable std::mutex mutex_;
  bool armed_ = false;
  // -1 means nothing heard yet, since 0 is a real index.
  std::int64_t first_ = -1;
};

class WaveAudioTest : public layer::DeviceTest {
 protected:
  // A failed write is recorded with EXPECT, as ASSERT cannot be used in a function that returns a
  // value. Writing a name again replaces the earlier file.
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    EXPECT_TRUE(wavefix::writeFile(path, bytes));
    return path;
  }

  // A 16-bit stereo file whose frames tell their index.
  QString indexedWave(int rate, std::int64_t frames) {
    WaveLayout layout;
    layout.rate = static_cast<std::uint32_t>(rate);
    return write("indexed.wav", wavefix::waveBytes(layout, wavefix::indexedPcm16(frames)));
  }

  // Hides the inherited open, hence the qualified call, and names the device type so that the
  // choice does not rest on the file.
  ErrorCode open(const QString& path, DeviceId& id) { return DeviceTest::open(path, id, "waveaudio"); }

  QTemporaryDir dir_;
};

TEST_F(WaveAudioTest, OpenFailuresSayWhy) {
  // A sound file good in itself, which the script and the playlist below point to: following
  // either of them would find something to play.
  const QString target = write("target.wav", wavefix::waveBytes({}, wavefix::indexedPcm16(100)));
  const QByteArray good = wavefix::waveBytes({}, wavefix::indexedPcm16(100));
  WaveLayout noChannels;
  noChannels.channels = 0;
  // Given outright because the default would be 0 * 16 / 8 = 0; this way the channel count is the
  // only field at fault.
  noChannels.blockAlign = 4;
  WaveLayout noRate;
  noRate.rate = 0;
  WaveLayout unknownTag;
  unknownTag.tag = 0x7A7A;
  struct Row {
    const char* name;
    std::optional<QByteArray> content;  // nothing: no file at all
    ErrorCode expected;
  };
  const std::vector<Row> rows{
      {"missing", std::nullopt, MCIERR_FILE_NOT_FOUND},
      {"empty", QByteArray(), MCIERR_EMPTY_FILE},
      {"text renamed", QByteArray("Just some text, not a sound.\n"), MCIERR_INVALID_FILE},
      {"truncated header", good.left(30), MCIERR_INVALID_FILE},
      {"no channels", wavefix::waveBytes(noChannels, wavefix::indexedPcm16(100)), MCIERR_INVALID_FILE},
      {"no sample rate", wavefix::waveBytes(noRate, wavefix::indexedPcm16(100)), MCIERR_INVALID_FILE},
      {"unknown format tag", wavefix::waveBytes(unknownTag, wavefix::indexedPcm16(100)), MCIERR_UNSUPPORTED_FORMAT},
      {"ffconcat script", "ffconcat version 1.0\nfile '" + target.toUtf8() + "'\n", MCIERR_INVALID_FILE},
      {"HLS playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + target.toUtf8() +
                           "\n#EXTINF:1,\nhttp://127.0.0.1:9/a.ts\n#EXT-X-ENDLIST\n",
       MCIERR_INVALID_FILE},
  };
  // The counter is static and may already have moved in this process, so it is compared with its
  // value here and not with 0.
  const std::uint64_t nested = FfmpegInput::nestedOpenAttempts();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Numbered by the row's place in the table, so no two rows share a file and the "missing"
    // row's path is never written.
    const QString path = dir_.filePath(QString("case %1.wav").arg(&row - rows.data()));
    if (row.content) {
      ASSERT_TRUE(wavefix::writeFile(path, *row.content));
    }
    // Starts at a value other than 0 to show that a failed open sets the id to 0 itself.
    DeviceId id = 99;
    EXPECT_EQ(open(path, id), row.expected);
    EXPECT_EQ(id, 0u);
  }
  // Refusing the script and the playlist is not enough: what they name must not even have been
  // tried.
  EXPECT_EQ(FfmpegInput::nestedOpenAttempts(), nested);

  // Root reads files whatever their permission bits say, so the case would prove nothing there.
  if (::geteuid() == 0) {
    std::fprintf(stderr, "Running as root: an unreadable file cannot be made\n");
  } else {
    // Left until last, because the rows above need the target readable for their refusal to mean
    // anything.
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::Permissions()));
    DeviceId id = 99;
    EXPECT_EQ(open(target, id), MCIERR_FILE_NOT_READABLE);
  }
}

TEST_F(WaveAudioTest, OpensStoppedAtTheStartAndCanOnlyPlay) {
  DeviceId id = 0;
  ASSERT_EQ(open(indexedWave(8000, 9876), id), MCIERR_NONE);  // 1234.5 ms
  EXPECT_EQ(status(id, StatusItem::Length), 1235);  // to the nearest millisecond
  EXPECT_EQ(status(id, StatusItem::Position), 0);
  EXPECT_EQ(mode(id), Mode::Stopped);

  for (const auto& [capability, answer] :
       std::vector<std::pair<Capability, int>>{{Capability::CanPlay, 1},
                                               {Capability::CanRecord, 0},
                                               {Capability::CanEject, 0},
                                               {Capability::CanStep, 0},
                                               {Capability::HasVideo, 0}}) {
    Params params;
    params.capability = capability;
    ASSERT_EQ(sendCommand(id, Command::MCI_GETDEVCAPS, params), MCIERR_NONE);
    EXPECT_EQ(params.result, answer) << static_cast<int>(capability);
  }
  // Each command the device lacks is refused with an error of its own, not a general one.
  EXPECT_EQ(command(id, Command::MCI_STEP), MCIERR_CANNOT_STEP);
  EXPECT_EQ(command(id, Command::MCI_RECORD), MCIERR_CANNOT_RECORD);
  EXPECT_EQ(command(id, Command::MCI_SET_DOOR), MCIERR_CANNOT_EJECT);
  EXPECT_EQ(command(id, Command::MCI_WINDOW), MCIERR_NO_WINDOW);
}

// The position follows the sound as it is heard: never ahead of the clock on
// the wall, never back, and exactly the length once the end has been heard.
TEST_F(WaveAudioTest, PlaysAtRealPaceToTheEndWithANotice) {
  constexpr int kRate = 22050;
  DeviceId id = 0;
  ASSERT_EQ(open(indexedWave(kRate, kRate * 4 / 10), id), MCIERR_NONE);  // 400 ms
  const std::int64_t length = status(id, StatusItem::Length);
  ASSERT_EQ(length, 400);

  std::optional<Notice> notice;
  QElapsedTimer clock;
  // Started before play, so the time on it is at least the time played and the upper bound below
  // is fair.
  clock.start();
  ASSERT_EQ(play(id, &notice), MCIERR_NONE);
  EXPECT_EQ(mode(id), Mode::Playing);
  std::int64_t last = 0;
  bool rose = false;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The condition doubles as the sampler: every poll checks the position. It is read before
        // the clock, so a delay between the two cannot make it seem ahead.
        const std::int64_t position = status(id, StatusItem::Position);
        EXPECT_GE(position, last);
        EXPECT_LE(position, clock.elapsed() + 50) << "ahead of real time";
        // Notes a position strictly between the ends; without it, a jump from 0 straight to 400
        // would pass the other checks.
        rose = rose || (position > 0 && position < length);
        last = position;
        return notice.has_value();
      },
      kTimeoutMs));
  EXPECT_GE(clock.elapsed(), length - 50) << "ended before the sound could have been heard";
  EXPECT_TRUE(rose);
  EXPECT_EQ(*notice, Notice::Successful);
  EXPECT_EQ(status(id, StatusItem::Position), length);
  EXPECT_EQ(mode(id), Mode::Stopped);
}

// A data chunk with no samples is a medium of length 0: it opens, and playing it ends at once.
TEST_F(WaveAudioTest, EmptyDataChunkPlaysToItsEndAtOnce) {
  DeviceId id = 0;
  ASSERT_EQ(open(write("silent.wav", wavefix::waveBytes({}, {})), id), MCIERR_NONE);
  EXPECT_EQ(status(id, StatusItem::Length), 0);
  std::optional<Notice> notice;
  ASSERT_EQ(play(id, &notice), MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice.has_value(); }, kTimeoutMs));
  EXPECT_EQ(*notice, Notice::Successful);
  EXPECT_EQ(status(id, StatusItem::Position), 0);
  EXPECT_EQ(mode(id), Mode::Stopped);
}

// Whatever rate and channel count the header names, open, play and close
// return promptly and the next file plays; the close is logged, bounded only
// generously.
TEST_F(WaveAudioTest, EveryRateAndChannelCountOpensPlaysAndCloses) {
  for (const wavefix::RateCase& c : wavefix::extremeRates()) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    Params params;
    // The same file is rewritten for each case, after the device of the case before has been
    // closed.
    params.element = write("rate.wav", wavefix::extremeRateWave(c)).toStdString();
    // Only the element is given here, with no device type, unlike the fixture's open.
    ASSERT_EQ(sendCommand(0, Command::MCI_OPEN, params), MCIERR_NONE);
    const DeviceId id = params.device;
    ASSERT_EQ(play(id), MCIERR_NONE);
    // Lets playing get under way. At the low rates the close then falls in mid-sound: 64 frames at
    // 1 Hz last 64 seconds.
    QTest::qWait(200);
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(command(id, Command::MCI_CLOSE), MCIERR_NONE);
    std::fprintf(stderr, "close at %u Hz, %u channels: %lld ms\n", c.rate, c.channels,
                 static_cast<long long>(timer.elapsed()));
    EXPECT_LT(timer.elapsed(), 2000);
  }
  // An ordinary 100 ms file played to its end shows that the output still works after all those
  // closes.
  DeviceId id = 0;
  ASSERT_EQ(open(indexedWave(8000, 800), id), MCIERR_NONE);
  std::optional<Notice> notice;
  ASSERT_EQ(play(id, &notice), MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice.has_value(); }, kTimeoutMs));
  EXPECT_EQ(*notice, Notice::Successful);
}

// Seeking to P, while stopped or while playing, leaves the device stopped at P,
// and play then starts with the very sample at P.
TEST_F(WaveAudioTest, PlayAfterSeekStartsAtTheSample) {
  constexpr int kRate = 11025;  // P ms is rarely a whole number of frames
  Tap tap;
  DeviceId id = 0;
  ASSERT_EQ(open(indexedWave(kRate, kRate * 3), id), MCIERR_NONE);
  struct Row {
    std::int64_t to;
    bool whilePlaying;
  };
  // The rows share one device, so each begins where the one before stopped. Those sought while
  // playing go both ways, forward to 2001 and back to 0.
  for (const Row& row : {Row{137, false}, Row{2001, true}, Row{0, true}, Row{1500, false}}) {
    SCOPED_TRACE(row.to);
    if (row.whilePlaying) {
      ASSERT_EQ(play(id), MCIERR_NONE);
      ASSERT_TRUE(reaches(id, 21));
    }
    ASSERT_EQ(seek(id, row.to), MCIERR_NONE);
    EXPECT_EQ(mode(id), Mode::Stopped);
    EXPECT_EQ(status(id, StatusItem::Position), row.to);
    // Armed between the seek and the play, so sound from before the seek cannot be taken for the
    // start.
    tap.arm();
    ASSERT_EQ(play(id), MCIERR_NONE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tap.first() >= 0; }, kTimeoutMs));
    // Integer division rounds down to a frame: 2001 * 11025 / 1000 is 22061.025, so frame 22061.
    EXPECT_EQ(tap.first(), row.to * kRate / 1000);
    ASSERT_EQ(command(id, Command::MCI_STOP), MCIERR_NONE);
  }
}

// The held frame is P ms rounded down to a frame; it must read back as P
// (137 ms at 11025 Hz is frame 1510, which is 136.96 ms).
TEST_F(WaveAudioTest, SeekReadsBackTheMillisecondItWasGiven) {
  constexpr int kRate = 11025;
  DeviceId id = 0;
  ASSERT_EQ(open(indexedWave(kRate, kRate * 3), id), MCIERR_NONE);
  // Rounding down both ways would lose a millisecond: frame 1510 would read back as 136. 2999 lies
  // just short of the 3000 ms end.
  for (const std::int64_t to : {137, 1500, 2001, 2999}) {
    ASSERT_EQ(seek(id, to), MCIERR_NONE);
    EXPECT_EQ(status(id, StatusItem::Position), to);
  }
}

TEST_F(WaveAudioTest, PauseKeepsThePositionAndPlayGoesOnFromIt) {
  constexpr int kRate = 8000;
  Tap tap;
  DeviceId id = 0;
  ASSERT_EQ(open(indexedWave(kRate, kRate * 3), id), MCIERR_NONE);
  std::optional<Notice> notice;
  ASSERT_EQ(play(id, &notice), MCIERR_NONE);
  ASSERT_TRUE(reaches(id, 100));
  ASSERT_EQ(command(id, Command::MCI_PAUSE), MCIERR_NONE);
  EXPECT_EQ(mode(id), Mode::Paused);
  // Pausing ends the play command's wait with Aborted; the notice is not kept for the end of the
  // sound. The later play asks for none.
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice.has_value(); }, kTimeoutMs));
  EXPECT_EQ(notice, Notice::Aborted);
  const std::int64_t held = status(id, StatusItem::Position);
  // The wait is meant to run out: a change at any poll within the 200 ms fails the test.
  EXPECT_FALSE(QTest::qWaitFor([&] { return status(id, StatusItem::Position) != held; }, 200))
      << "the position moved while paused";

  tap.arm();
  ASSERT_EQ(play(id), MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tap.first() >= 0; }, kTimeoutMs));
  // The position is in whole milliseconds, each 8 frames long at this rate, so the exact frame is
  // known only to a range: held at 100, play may go on from frames 800 to 807.
  EXPECT_GE(tap.first(), held * kRate / 1000);
  EXPECT_LT(tap.first(), (held + 1) * kRate / 1000);
}

}  // namespace

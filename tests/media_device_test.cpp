// The mpegvideo device through the command layer, on short files of several
// formats made in the run: 1.2 s of a tone, and for the MP4 a picture whose
// frame n is a flat grey that encodes n.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio_output.h"
#include "ffmpeg_fixture.h"
#include "layer_device.h"
#include "mci.h"
#include "mpeg_fixture.h"

namespace {

using namespace mci;
using namespace layer;

constexpr int kLengthMs = 1200;
constexpr int kFrameMs = 40;  // 25 fps

using fixture::showsFrame;

struct Sample {
  const char* name;
  QStringList codec;
  QStringList inputs;  // after the tone
  bool video;
  int lengthSlackMs;  // lossy codecs pad or trim a frame's worth at the ends
};

const std::vector<Sample>& samples() {
  static const std::vector<Sample> all{
      {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, {}, false, 60},
      // Cover art is a video stream too, but no picture to play.
      {"cover.mp3",
       {"-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "png", "-frames:v", "1", "-disposition:v",
        "attached_pic"},
       {"-f", "lavfi", "-i", "color=c=red:s=32x32:d=0.04"},
       false,
       60},
      {"tone.flac", {"-c:a", "flac"}, {}, false, 1},
      {"tone.ogg", {"-c:a", "libvorbis"}, {}, false, 30},
      {"tone.opus", {"-c:a", "libopus"}, {}, false, 30},
      // Raw AAC tells only a length guessed from its bit rate.
      {"tone.aac", {"-c:a", "aac", "-b:a", "64k"}, {}, false, 60},
      {"clip.mp4", {"-c:v", "mpeg4", "-q:v", "2", "-g", "10", "-c:a", "aac"}, {}, true, 1},
  };
  return all;
}

// MPEG pictures as elementary streams and in the containers of broadcast and
// disc, most of which tell no length or only one guessed from the bit rate:
// the same picture and tone. `elementary.mpg` is an elementary stream under a
// program stream's name, `untimed.mpg` (made from `timed.mpg`) a program
// stream without a single timestamp.
struct Stream {
  const char* name;
  QStringList codec;
  // Frames a seek may show past the one asked for. Where the container times
  // frames, its decoding times run a frame ahead of the pictures', and the
  // device places frames by decoding time.
  int seekSlack;
};

const std::vector<Stream>& streams() {
  // At a constant rate, padded: a frame fills more than a packet, as in real
  // streams, so that each one starts a packet of its own with its timestamp.
  static const QStringList rate{"-q:v", "2", "-g", "10", "-b:v", "1M", "-minrate", "1M", "-maxrate", "1M",
                                "-bufsize", "320k"};
  static const QStringList mpeg1 = QStringList{"-c:v", "mpeg1video"} + rate;
  static const QStringList mpeg2 = QStringList{"-c:v", "mpeg2video"} + rate;
  static const std::vector<Stream> all{
      {"clip.m1v", mpeg1, 0},
      {"clip.m2v", mpeg2, 0},
      {"clip.mpv", mpeg2 + QStringList{"-f", "mpeg2video"}, 0},
      {"elementary.mpg", mpeg1 + QStringList{"-f", "mpeg1video"}, 0},
      {"timed.mpg", mpeg1 + QStringList{"-c:a", "mp2", "-f", "mpeg"}, 1},
      {"clip.ts", mpeg2 + QStringList{"-c:a", "mp2"}, 1},
      {"clip.m2ts", mpeg2 + QStringList{"-c:a", "ac3", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}, 1},
      {"clip.vob", mpeg2 + QStringList{"-c:a", "ac3", "-f", "vob"}, 1},
  };
  return all;
}

class MediaDevice : public fixture::FfmpegSuite<MediaDevice, layer::DeviceTest> {
 public:
  static bool makeFiles() {
    const QString tone = QStringLiteral("sine=f=440:r=44100:d=1.2");
    const QString picture = fixture::indexedPicture(1.2);
    bool ok = true;
    for (const Sample& s : samples()) {
      QStringList args;
      if (s.video) args << QStringList{"-f", "lavfi", "-i", picture};
      args << QStringList{"-f", "lavfi", "-i", tone} << s.inputs << s.codec;
      ok = ok && fixture::ffmpeg(args, path(s.name));
    }
    for (const Stream& s : streams())
      ok = ok && fixture::ffmpeg(QStringList{"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone} + s.codec,
                                 path(s.name));
    ok = ok && mpegfix::stripTimestamps(path("timed.mpg"), path("untimed.mpg"));
    // The tone's first half only, so that what plays after a seek tells where it went.
    ok = ok && fixture::ffmpeg({"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
                                tone + ",volume=volume='lt(t,0.6)':eval=frame", "-c:v", "mpeg1video", "-c:a", "mp2",
                                "-f", "mpeg"},
                               path("halftimed.mpg"));
    ok = ok && mpegfix::stripTimestamps(path("halftimed.mpg"), path("half.mpg"));
    return ok;
  }

 protected:
  DeviceId open(const char* name) { return openAs(path(name), "mpegvideo"); }
  // Where the container does not tell it, the length is known once measured.
  static std::int64_t measuredLength(DeviceId id) {
    (void)QTest::qWaitFor([&] { return status(id, StatusItem::Length) > 0; }, 10000);
    return status(id, StatusItem::Length);
  }
  // One notice, of success, and the position at the length.
  static void playToTheEndFrom(DeviceId id, std::int64_t from) {
    ASSERT_EQ(seek(id, from), MCIERR_NONE);
    EXPECT_EQ(playToEnd(id), Notice::Successful);
    EXPECT_EQ(status(id, StatusItem::Position), status(id, StatusItem::Length));
  }
};

TEST_F(MediaDevice, OpensInMillisecondsSeeksAndPlaysToTheEnd) {
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.name);
    const DeviceId id = open(s.name);
    ASSERT_NE(id, 0u);
    EXPECT_NEAR(measuredLength(id), kLengthMs, s.lengthSlackMs);
    EXPECT_EQ(status(id, StatusItem::Position), 0);
    EXPECT_EQ(can(id, Capability::HasVideo), s.video);
    EXPECT_EQ(can(id, Capability::CanStep), s.video);

    // A picture shows the frame due at the point asked for; sound goes there to the millisecond.
    for (int to : {700, 250, 0}) {
      ASSERT_EQ(seek(id, to), MCIERR_NONE);
      const std::int64_t at = status(id, StatusItem::Position);
      EXPECT_LE(at, to);
      EXPECT_GT(at, to - (s.video ? kFrameMs : 1)) << "seek to " << to;
      EXPECT_EQ(static_cast<Mode>(status(id, StatusItem::Mode)), Mode::Stopped);
    }

    playToTheEndFrom(id, 900);
  }
}

TEST_F(MediaDevice, PictureFollowsSeeksAndFrameSteps) {
  QWidget target;
  target.resize(64, 48);
  target.show();
  const DeviceId id = open("clip.mp4");
  Params window;
  window.window = &target;
  ASSERT_EQ(sendCommand(id, Command::MCI_WINDOW, window), MCIERR_NONE);
  EXPECT_TRUE(showsFrame(&target, 0));
  ASSERT_EQ(seek(id, 13 * kFrameMs + 5), MCIERR_NONE);
  EXPECT_EQ(status(id, StatusItem::Position), 13 * kFrameMs);
  EXPECT_TRUE(showsFrame(&target, 13));
  // Steps cross the keyframe at 10 both ways.
  const std::pair<int, int> steps[] = {{1, 14}, {-5, 9}, {1, 10}, {-10, 0}, {-1, 0}};
  for (const auto& [by, frame] : steps) {
    ASSERT_EQ(step(id, by), MCIERR_NONE);
    EXPECT_EQ(status(id, StatusItem::Position), frame * kFrameMs) << "by " << by;
    EXPECT_TRUE(showsFrame(&target, frame)) << "by " << by;
  }
}

TEST_F(MediaDevice, MpegStreamsPlayTheirWholeLength) {
  QWidget target;
  target.resize(64, 48);
  target.show();
  std::vector<Stream> all = streams();
  all.push_back({"untimed.mpg", {}, 0});
  for (const Stream& s : all) {
    SCOPED_TRACE(s.name);
    const DeviceId id = open(s.name);
    ASSERT_NE(id, 0u);
    EXPECT_NEAR(measuredLength(id), kLengthMs, kFrameMs);
    EXPECT_TRUE(can(id, Capability::HasVideo));
    Params window;
    window.window = &target;
    ASSERT_EQ(sendCommand(id, Command::MCI_WINDOW, window), MCIERR_NONE);
    ASSERT_EQ(seek(id, 13 * kFrameMs + 5), MCIERR_NONE);
    EXPECT_EQ(status(id, StatusItem::Position), 13 * kFrameMs);
    EXPECT_TRUE(showsFrame(&target, 13, s.seekSlack));

    playToTheEndFrom(id, 900);
    EXPECT_TRUE(showsFrame(&target, kLengthMs / kFrameMs - 1));
  }
}

// What is asked while the length is measured is carried out once it is known;
// a close stops the measuring, and what it had read is not taken for the length.
TEST_F(MediaDevice, MeasuringTakesCommandsAndStopsAtAClose) {
  QFile clip(path("clip.m1v"));
  ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
  const QByteArray once = clip.readAll();
  QFile long_(path("long.m1v"));
  ASSERT_TRUE(long_.open(QIODevice::WriteOnly));
  constexpr int kRepeats = 50;
  for (int i = 0; i < kRepeats; ++i) long_.write(once);
  long_.close();

  DeviceId id = open("long.m1v");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(status(id, StatusItem::Length), 0);  // the loop has not run: nothing can have been measured
  Params play;
  ASSERT_EQ(sendCommand(id, Command::MCI_PLAY, play), MCIERR_NONE);
  EXPECT_EQ(static_cast<Mode>(status(id, StatusItem::Mode)), Mode::Playing);
  close(id);

  id = open("long.m1v");
  // The close at the end still owes it a notice, delivered after the test.
  auto notices = std::make_shared<std::vector<Notice>>();
  play.notify = [notices](Notice n) { notices->push_back(n); };
  ASSERT_EQ(sendCommand(id, Command::MCI_PLAY, play), MCIERR_NONE);
  EXPECT_NEAR(measuredLength(id), kRepeats * kLengthMs, kFrameMs);
  EXPECT_EQ(static_cast<Mode>(status(id, StatusItem::Mode)), Mode::Playing);
  ASSERT_TRUE(QTest::qWaitFor([&] { return status(id, StatusItem::Position) >= 200; }, 5000));
  EXPECT_TRUE(notices->empty());
}

// The sound of a program stream goes where a seek asks, with timestamps or
// none (by decoding on from the start): 100 ms before the tone's half ends it
// is heard, in the silent half only silence.
TEST_F(MediaDevice, SoundOfAProgramStreamFollowsASeek) {
  for (const char* name : {"halftimed.mpg", "half.mpg"}) {
    for (const bool loud : {true, false}) {
      SCOPED_TRACE(std::string(name) + (loud ? " into the tone" : " into the silence"));
      const DeviceId id = open(name);
      ASSERT_GT(measuredLength(id), 0);
      auto loudest = std::make_shared<std::atomic<float>>(0.0f);
      setNullAudioTap([loudest](const float* samples, int frames, const AudioFormat& format) {
        for (int i = 0; i < frames * format.channels; ++i)
          if (std::abs(samples[i]) > *loudest) *loudest = std::abs(samples[i]);
      });
      playToTheEndFrom(id, loud ? 500 : 800);
      setNullAudioTap(nullptr);
      if (loud)
        EXPECT_GT(*loudest, 0.05f);
      else
        EXPECT_LT(*loudest, 0.01f);
    }
  }
}

// What was measured stands for that file as it was: grown since, it is measured again.
TEST_F(MediaDevice, AChangedFileIsMeasuredAgain) {
  QFile clip(path("clip.m1v"));
  ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
  const QByteArray once = clip.readAll();
  QFile growing(path("growing.m1v"));
  for (int copies = 1; copies <= 2; ++copies) {
    ASSERT_TRUE(growing.open(QIODevice::Append));
    growing.write(once);
    growing.close();
    const DeviceId id = open("growing.m1v");
    EXPECT_NEAR(measuredLength(id), copies * kLengthMs, kFrameMs);
    close(id);
  }
}

// A name that promises a supported type does not make anything else playable.
TEST_F(MediaDevice, RefusesWhatIsNotMedia) {
  QFile text(path("notes.mp3"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("These are not sounds, only words about them.\n");
  text.close();
  Params p;
  p.element = path("notes.mp3").toStdString();
  EXPECT_EQ(sendCommand(0, Command::MCI_OPEN, p), MCIERR_INVALID_FILE);
}

}  // namespace

// The mpegvideo device through the command layer, on short files of several
// formats made in the run: 1.2 s of a tone, and for the MP4 a picture whose
// frame n is a flat grey that encodes n.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <vector>

#include "ffmpeg_fixture.h"
#include "layer_device.h"
#include "mci.h"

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
      {"clip.mp4", {"-c:v", "mpeg4", "-q:v", "2", "-g", "10", "-c:a", "aac"}, {}, true, 1},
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
    return ok;
  }

 protected:
  DeviceId open(const char* name) { return openAs(path(name), "mpegvideo"); }

};

TEST_F(MediaDevice, OpensInMillisecondsSeeksAndPlaysToTheEnd) {
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.name);
    const DeviceId id = open(s.name);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(status(id, StatusItem::Position), 0);
    EXPECT_NEAR(status(id, StatusItem::Length), kLengthMs, s.lengthSlackMs);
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

    ASSERT_EQ(seek(id, 900), MCIERR_NONE);
    std::vector<Notice> notices;
    Params play;
    play.notify = [&](Notice n) { notices.push_back(n); };
    ASSERT_EQ(sendCommand(id, Command::MCI_PLAY, play), MCIERR_NONE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, 10000));
    EXPECT_EQ(notices, std::vector<Notice>{Notice::Successful});
    EXPECT_EQ(status(id, StatusItem::Position), status(id, StatusItem::Length));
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

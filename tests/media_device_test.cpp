// The mpegvideo device through the command layer, on short files of several
// formats made in the run: 1.2 s of a tone, and for the MP4 a picture whose
// frame n is a flat grey that encodes n.
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "run_program.h"
#include "mci.h"

namespace {

using namespace mci;

constexpr int kLengthMs = 1200;
constexpr int kFrameMs = 40;  // 25 fps

int indexOfGrey(QRgb pixel) { return static_cast<int>(std::lround(qRed(pixel) * 219.0 / (7 * 255.0))); }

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

class MediaDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) return;
    dir_ = new QTemporaryDir;
    const QString tone = QStringLiteral("sine=f=440:r=44100:d=1.2");
    const QString picture =
        QStringLiteral("color=c=black:s=64x48:r=25:d=1.2,format=yuv420p,geq=lum='16+N*7':cb=128:cr=128");
    ok_ = true;
    for (const Sample& s : samples()) {
      QStringList args{"-v", "error", "-y"};
      if (s.video) args << QStringList{"-f", "lavfi", "-i", picture};
      args << QStringList{"-f", "lavfi", "-i", tone} << s.inputs << s.codec << path(s.name);
      ok_ = ok_ && runProgram(ffmpeg, args);
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "the ffmpeg command line is not installed; it makes the test files";
    ASSERT_TRUE(ok_) << "making the test files failed";
  }
  void TearDown() override {
    for (DeviceId id : opened_) {
      Params p;
      sendCommand(id, Command::MCI_CLOSE, p);
    }
  }

  static QString path(const char* name) { return dir_->filePath(QString::fromLatin1(name)); }
  DeviceId open(const char* name) {
    Params p;
    p.element = path(name).toStdString();
    EXPECT_EQ(sendCommand(0, Command::MCI_OPEN, p), MCIERR_NONE) << name;
    EXPECT_EQ(p.deviceType, "mpegvideo");
    if (p.device) opened_.push_back(p.device);
    return p.device;
  }
  static std::int64_t status(DeviceId id, StatusItem item) {
    Params p;
    p.item = item;
    EXPECT_EQ(sendCommand(id, Command::MCI_STATUS, p), MCIERR_NONE);
    return p.result;
  }
  static bool can(DeviceId id, Capability what) {
    Params p;
    p.capability = what;
    EXPECT_EQ(sendCommand(id, Command::MCI_GETDEVCAPS, p), MCIERR_NONE);
    return p.result != 0;
  }
  static ErrorCode seek(DeviceId id, std::int64_t to) {
    Params p;
    p.to = to;
    return sendCommand(id, Command::MCI_SEEK, p);
  }
  static ErrorCode step(DeviceId id, std::int64_t frames) {
    Params p;
    p.frames = frames;
    return sendCommand(id, Command::MCI_STEP, p);
  }
  static int shown(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    return indexOfGrey(image.pixel(image.width() / 2, image.height() / 2));
  }
  static ::testing::AssertionResult showsFrame(QWidget* widget, int frame) {
    if (QTest::qWaitFor([&] { return shown(widget) == frame; }, 5000)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shows frame " << shown(widget) << ", not " << frame;
  }

  std::vector<DeviceId> opened_;
  static inline QTemporaryDir* dir_ = nullptr;
  static inline bool ok_ = false;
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

namespace {

void putBe(QByteArray& bytes, qsizetype at, std::uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i, value >>= 8) bytes[at + i] = static_cast<char>(value & 0xff);
}
std::uint64_t getBe(const QByteArray& bytes, qsizetype at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// FLAC's STREAMINFO begins after "fLaC" and the block header.
constexpr qsizetype kStreamInfo = 8;

// Every chunk offset of the first "stco" box moved `by` bytes.
void moveChunks(QByteArray& b, std::uint64_t by) {
  const qsizetype box = b.indexOf("stco");
  const auto count = static_cast<qsizetype>(getBe(b, box + 8, 4));
  for (qsizetype i = 0; i < count; ++i) putBe(b, box + 12 + 4 * i, getBe(b, box + 12 + 4 * i, 4) + by, 4);
}

// Each Matroska SimpleBlock (ID A3, a one-byte size or two) names track 5 instead of track 1.
void renumberBlocks(QByteArray& b) {
  for (qsizetype at = b.indexOf("\xa3"); at >= 0 && at + 3 < b.size(); at = b.indexOf("\xa3", at + 1)) {
    const auto lead = static_cast<std::uint8_t>(b[at + 1]);
    const qsizetype track = at + 1 + (lead & 0x80 ? 1 : lead & 0x40 ? 2 : 0);
    if (track > at + 1 && track < b.size() && static_cast<std::uint8_t>(b[track]) == 0x81) b[track] = '\x85';
  }
}

}  // namespace

// Damaged files of the formats the device plays, made by the ffmpeg command
// line and patched: each is refused with the damaged-file code, or plays
// with sound to its end; the next open works.
TEST_F(MediaDevice, DamagedFilesAreRefusedOrPlayWithSound) {
  const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  const auto make = [&](const char* name, const QStringList& codec) {
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:r=44100:d=1.2"};
    args << codec << path(name);
    QFile file(path(name));
    return runProgram(ffmpeg, args) && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const QByteArray flac = make("base.flac", {"-c:a", "flac"});
  const QByteArray mov = make("base.mov", {"-c:a", "aac"});
  const QByteArray webm = make("base.webm", {"-c:a", "libopus"});
  const QByteArray m4a = make("base.m4a", {"-c:a", "aac"});
  const QByteArray mp4 = make("base.mp4", {"-c:a", "aac"});
  for (const QByteArray* base : {&flac, &mov, &webm, &m4a, &mp4}) ASSERT_FALSE(base->isEmpty());

  using Patch = std::function<void(QByteArray&)>;
  struct Row {
    const char* name;
    const char* file;
    QByteArray base;
    Patch patch;
    ErrorCode code;
  };
  const std::vector<Row> rows{
      {"FLAC of 0 Hz, 8 channels, 32 bits", "a.flac", flac,
       [](QByteArray& b) {
         const std::uint64_t bits = getBe(b, kStreamInfo + 10, 8);  // rate 20, channels 3, bits 5, samples 36
         putBe(b, kStreamInfo + 10, (bits & 0xfffffffffULL) | std::uint64_t{7} << 41 | std::uint64_t{31} << 36, 8);
       },
       MCIERR_INVALID_FILE},
      {"FLAC whose minimum block size exceeds its maximum", "b.flac", flac,
       [](QByteArray& b) {
         putBe(b, kStreamInfo, 65535, 2);
         putBe(b, kStreamInfo + 2, 16, 2);
       },
       MCIERR_INVALID_FILE},
      {"MOV whose chunks lie 2 GiB past the end", "c.mov", mov, [](QByteArray& b) { moveChunks(b, 1ULL << 31); },
       MCIERR_INVALID_FILE},
      {"WebM whose blocks name an undeclared track", "d.webm", webm, renumberBlocks, MCIERR_INVALID_FILE},
      {"M4A whose moov has a 64-bit size near 2^63", "e.m4a", m4a,
       [](QByteArray& b) {
         const qsizetype moov = b.indexOf("moov") - 4;
         putBe(b, moov, 1, 4);
         QByteArray large(8, '\0');
         putBe(large, 0, 0x7ffffffffffffff0ULL, 8);
         b.insert(moov + 8, large);
       },
       MCIERR_NONE},  // the box is read to the end of the file, which holds all of it
      {"AAC MP4 whose mdat is noise", "f.mp4", mp4,
       [](QByteArray& b) {
         const qsizetype mdat = b.indexOf("mdat") + 4;
         const auto size = static_cast<qsizetype>(getBe(b, mdat - 8, 4)) - 8;
         std::uint32_t seed = 1;
         for (qsizetype i = mdat; i < mdat + size && i < b.size(); ++i) {
           seed = seed * 1664525u + 1013904223u;
           b[i] = static_cast<char>(seed >> 24);
         }
       },
       MCIERR_INVALID_FILE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QByteArray bytes = row.base;
    row.patch(bytes);
    QFile file(path(row.file));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    Params p;
    p.element = path(row.file).toStdString();
    EXPECT_EQ(sendCommand(0, Command::MCI_OPEN, p), row.code);
    if (!p.device) continue;
    opened_.push_back(p.device);
    EXPECT_NEAR(status(p.device, StatusItem::Length), kLengthMs, 60);
    std::optional<Notice> notice;
    Params play;
    play.notify = [&notice](Notice n) { notice = n; };
    ASSERT_EQ(sendCommand(p.device, Command::MCI_PLAY, play), MCIERR_NONE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice.has_value(); }, 10000));
    EXPECT_EQ(*notice, Notice::Successful);
  }
  open("base.m4a");
}

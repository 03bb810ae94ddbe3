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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/output/audio_output.h"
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
      {"h264.mp4", fixture::largeH264() + QStringList{"-c:a", "aac"}, {}, true, 1},
      {"h264.mkv", fixture::largeH264() + QStringList{"-c:a", "aac"}, {}, true, kFrameMs},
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

const std::vector<std::pair<const char*, int>>& shortStreams() {
  static const std::vector<std::pair<const char*, int>> all{{"one.mpv", 1}, {"two.mpv", 2}, {"three.mpv", 3}};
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
    // Its picture and sound, then zeros to 20 GB, as a sparse or half-written file has.
    ok = ok && QFile::copy(path("timed.mpg"), path("sparse.mpg")) && QFile(path("sparse.mpg")).resize(20LL << 30);
    // The tone's first half only, so that what plays after a seek tells where it went.
    ok = ok && fixture::ffmpeg({"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
                                tone + ",volume=volume='lt(t,0.6)':eval=frame", "-c:v", "mpeg1video", "-c:a", "mp2",
                                "-f", "mpeg"},
                               path("halftimed.mpg"));
    ok = ok && mpegfix::stripTimestamps(path("halftimed.mpg"), path("half.mpg"));
    // Elementary streams of one to three pictures, whose lengths FFmpeg can
    // only guess from a bit rate that so few bytes do not tell.
    for (const auto& [name, frames] : shortStreams())
      ok = ok && fixture::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=320x240:r=25", "-frames:v", QString::number(frames),
                                  "-c:v", "mpeg1video", "-f", "mpeg1video"},
                                 path(name));
    // Four chapters of a second: a film, and sound alone.
    ok = ok && fixture::fourChapters(fixture::indexedPicture(4), QStringLiteral("sine=f=440:r=44100:d=4"), 1000,
                                     {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}, path("chapters.mkv"));
    ok = ok && fixture::fourChapters({}, QStringLiteral("sine=f=440:r=44100:d=4"), 1000, {"-c:a", "flac"},
                                     path("chapters.mka"));
    return ok;
  }

 protected:
  DeviceId open(const char* name) { return openAs(path(name), "mpegvideo"); }
  // Where the container does not tell it, the length is guessed, then
  // measured: the length once it is within `slack` of `expected`, or the last.
  static std::int64_t measuredLength(DeviceId id, std::int64_t expected, std::int64_t slack) {
    (void)QTest::qWaitFor([&] { return std::abs(status(id, StatusItem::Length) - expected) <= slack; }, 10000);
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
    EXPECT_NEAR(measuredLength(id, kLengthMs, s.lengthSlackMs), kLengthMs, s.lengthSlackMs);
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

// Play that passes a chapter's start tells it, at its start, as a move into
// another chapter does; a move within one tells nothing.
TEST_F(MediaDevice, PlayPassingAChaptersStartTellsIt) {
  for (const char* name : {"chapters.mkv", "chapters.mka"}) {
    SCOPED_TRACE(name);
    auto changes = std::make_shared<Changes>();
    const DeviceId id = openWatched(path(name), "mpegvideo", changes);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(status(id, StatusItem::Chapters), 4);
    ASSERT_EQ(seek(id, 800), MCIERR_NONE);
    ASSERT_EQ(play(id), MCIERR_NONE);
    std::int64_t toldAt = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      if (changes->count(Change::Chapter) == 1) toldAt = status(id, StatusItem::Position);
      return toldAt >= 0;
    }, kTimeoutMs)) << "play into the second chapter";
    EXPECT_GE(toldAt, 1000);
    EXPECT_LT(toldAt, 2000);
    ASSERT_EQ(command(id, Command::MCI_PAUSE), MCIERR_NONE);
    for (std::int64_t to : {1500, 2500, 2600, 3500}) ASSERT_EQ(seek(id, to), MCIERR_NONE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes->count(Change::Chapter) == 3; }, kTimeoutMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes->count(Change::Chapter), 3) << "the moves to 2.5 s and 3.5 s alone";
    EXPECT_FALSE(changes->offThread);
  }
}

TEST_F(MediaDevice, PictureFollowsSeeksAndFrameSteps) {
  QWidget target;
  // Large enough that a large picture drawn into it keeps its grey exact.
  target.resize(320, 240);
  target.show();
  for (const char* name : {"clip.mp4", "h264.mp4", "h264.mkv"}) {
    SCOPED_TRACE(name);
    const DeviceId id = open(name);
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
    close(id);
  }
}

TEST_F(MediaDevice, MpegStreamsPlayTheirWholeLength) {
  QWidget target;
  target.resize(64, 48);
  target.show();
  std::vector<Stream> all = streams();
  all.push_back({"untimed.mpg", {}, 0});
  all.push_back({"sparse.mpg", {}, 1});
  for (const Stream& s : all) {
    SCOPED_TRACE(s.name);
    const auto changes = std::make_shared<layer::Changes>();
    const DeviceId id = openWatched(path(s.name), "mpegvideo", changes);
    ASSERT_NE(id, 0u);
    const std::int64_t atOpen = status(id, StatusItem::Length);
    const std::int64_t measured = measuredLength(id, kLengthMs, kFrameMs);
    EXPECT_NEAR(measured, kLengthMs, kFrameMs);
    // A length that was not known, or not right, at the open is told as it is taken.
    if (std::abs(atOpen - measured) > kFrameMs) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return changes->count(Change::Length) == 1; }, kTimeoutMs));
    }
    EXPECT_FALSE(changes->offThread);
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

// A stream of a few pictures ends with its position at its length, so
// the gauge reaches 100, however little the guess from its bit rate was worth.
TEST_F(MediaDevice, AVeryShortStreamEndsAtItsLength) {
  for (const auto& [name, frames] : shortStreams()) {
    SCOPED_TRACE(name);
    const DeviceId id = open(name);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(playToEnd(id), Notice::Successful);
    const std::int64_t length = measuredLength(id, frames * kFrameMs, 1);
    EXPECT_NEAR(length, frames * kFrameMs, 1);
    EXPECT_EQ(status(id, StatusItem::Position), length);
    close(id);
  }
}

// A length guessed from the bit rate holds nothing back: the play starts at
// once on it, and the measured length takes its place with the play going on
// from where it stood; a close stops the measuring, and what it had read is
// not taken for the length.
TEST_F(MediaDevice, AGuessedLengthPlaysAtOnceAndTheMeasuredOneTakesItsPlace) {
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
  const std::int64_t guessed = status(id, StatusItem::Length);  // the loop has not run: nothing measured yet
  EXPECT_GT(guessed, 0);
  EXPECT_GT(std::abs(guessed - kRepeats * kLengthMs), kFrameMs) << "the guess is the measured length";
  Params play;
  ASSERT_EQ(sendCommand(id, Command::MCI_PLAY, play), MCIERR_NONE);
  EXPECT_EQ(static_cast<Mode>(status(id, StatusItem::Mode)), Mode::Playing);
  close(id);

  id = open("long.m1v");
  // The close at the end still owes it a notice, delivered after the test.
  auto notices = std::make_shared<std::vector<Notice>>();
  play.notify = [notices](Notice n) { notices->push_back(n); };
  ASSERT_EQ(sendCommand(id, Command::MCI_PLAY, play), MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return status(id, StatusItem::Position) >= 100; }, 5000)) << "held back";
  EXPECT_NEAR(measuredLength(id, kRepeats * kLengthMs, kFrameMs), kRepeats * kLengthMs, kFrameMs);
  const std::int64_t at = status(id, StatusItem::Position);
  EXPECT_GE(at, 100) << "started over";
  EXPECT_EQ(static_cast<Mode>(status(id, StatusItem::Mode)), Mode::Playing);
  ASSERT_TRUE(QTest::qWaitFor([&] { return status(id, StatusItem::Position) >= at + 200; }, 5000));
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
      ASSERT_NEAR(measuredLength(id, kLengthMs, kFrameMs), kLengthMs, kFrameMs);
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
    EXPECT_NEAR(measuredLength(id, copies * kLengthMs, kFrameMs), copies * kLengthMs, kFrameMs);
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
  const auto make = [&](const char* name, const QStringList& codec) {
    QFile file(path(name));
    return fixture::ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=f=440:r=44100:d=1.2"} + codec, path(name)) &&
                   file.open(QIODevice::ReadOnly)
               ? file.readAll()
               : QByteArray();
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
    DeviceId id = 0;
    EXPECT_EQ(DeviceTest::open(path(row.file), id), row.code);
    if (!id) continue;
    EXPECT_NEAR(measuredLength(id, kLengthMs, 60), kLengthMs, 60);
    EXPECT_EQ(playToEnd(id), Notice::Successful);
  }
  open("base.m4a");
}

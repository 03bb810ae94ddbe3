// Damaged and extreme AVI files, made by the ffmpeg command line and then cut
// or patched in place: each opens and plays what it can, or is refused with a
// code, without a gigabyte allocation; the next open works.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>

#include "layer_device.h"
#include "wave_fixture.h"

namespace {

class BadAvi : public ::testing::Test {
 protected:
  void SetUp() override {
    if (wavefix::ffmpegProgram().isEmpty()) GTEST_SKIP() << "the ffmpeg command line is not installed; it makes the files";
    ASSERT_TRUE(dir.isValid());
  }
  // Makes `name` from one second of test picture (and tone); its bytes.
  QByteArray make(const QString& name, const QStringList& codec, const QStringList& extra = {}) {
    QStringList args{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1",
                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1"};
    args << extra << codec << dir.filePath(name);
    QProcess process;
    process.start(wavefix::ffmpegProgram(), args);
    EXPECT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0) << process.readAllStandardError().toStdString();
    QFile file(dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir dir;
};

void put32(QByteArray& bytes, qsizetype at, std::uint32_t value) {
  qToLittleEndian(value, bytes.data() + at);
}
// Offset of the body of the first chunk named `id` at or after `from`.
qsizetype body(const QByteArray& bytes, const char* id, qsizetype from = 0) {
  const qsizetype at = bytes.indexOf(QByteArray(id, 4), from);
  return at < 0 ? -1 : at + 8;
}
// The picture's size in the main header and in the video format.
void setSize(QByteArray& bytes, std::uint32_t width, std::uint32_t height) {
  const qsizetype avih = body(bytes, "avih");
  put32(bytes, avih + 32, width);
  put32(bytes, avih + 36, height);
  const qsizetype strf = body(bytes, "strf");  // the video stream's comes first
  put32(bytes, strf + 4, width);
  put32(bytes, strf + 8, height);
}

// The frame count in the main header and in the video stream's header.
void setFrames(QByteArray& bytes, std::uint32_t frames) {
  put32(bytes, body(bytes, "avih") + 16, frames);
  put32(bytes, body(bytes, "strh") + 32, frames);
}

TEST_F(BadAvi, OpensAndPlaysWhatItCanOrIsRefused) {
  const QStringList mpeg4{"-c:v", "mpeg4", "-c:a", "pcm_s16le"};
  const QStringList raw{"-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "pcm_s16le"};
  const QByteArray clip = make("clip.avi", mpeg4);
  const QByteArray rawClip = make("raw.avi", raw);
  ASSERT_FALSE(clip.isEmpty());
  ASSERT_FALSE(rawClip.isEmpty());
  QStringList many{"-map", "0:v"};
  for (int i = 0; i < 40; ++i) many << "-map" << "1:a";
  const QByteArray manyStreams = make("many.avi", mpeg4, many);
  const QByteArray videoOnly = make("video.avi", {"-c:v", "mpeg4", "-an"});
  const QByteArray noFrames = make("zero.avi", {"-c:v", "mpeg4", "-an", "-frames:v", "0"});
  const QByteArray soundOnly = make("sound.avi", {"-map", "1:a", "-c:a", "pcm_s16le"});

  using Patch = std::function<void(QByteArray&)>;
  struct Row {
    const char* name;
    QByteArray base;
    Patch patch;
    mci::ErrorCode code;
    std::int64_t frames;  // the length, when it opens
  };
  const std::vector<Row> rows{
      {"truncated to half", clip, [](QByteArray& b) { b.truncate(b.size() / 2); }, mci::MCIERR_NONE, 25},
      {"no index", clip, [](QByteArray& b) { b.replace(b.lastIndexOf("idx1"), 4, "JUNK"); }, mci::MCIERR_NONE, 25},
      {"an index that lies", clip,
       [](QByteArray& b) {
         for (qsizetype at = body(b, "idx1", b.lastIndexOf("idx1")); at + 16 <= b.size(); at += 16) put32(b, at + 8, 0x7fffff00);
       },
       mci::MCIERR_NONE, 25},
      // The index lists 25 frames; the headers' count gives way to it.
      {"headers say 0 frames", clip, [](QByteArray& b) { setFrames(b, 0); }, mci::MCIERR_NONE, 25},
      {"headers say 1 frame", clip, [](QByteArray& b) { setFrames(b, 1); }, mci::MCIERR_NONE, 25},
      {"headers say a million frames", clip, [](QByteArray& b) { setFrames(b, 1000000); }, mci::MCIERR_NONE, 25},
      // A picture that claims to be there must decode.
      {"every picture garbled", clip,
       [](QByteArray& b) {
         for (qsizetype at = b.indexOf("00dc"); at >= 0; at = b.indexOf("00dc", at + 8)) {
           const qsizetype size = qFromLittleEndian<std::uint32_t>(b.constData() + at + 4);
           if (at + 8 + size > b.size() || b.mid(at - 4, 4) == "idx1") break;
           for (qsizetype i = 0; i < size; ++i) b[at + 8 + i] = static_cast<char>(0xff);
         }
       },
       mci::MCIERR_INVALID_FILE, 0},
      {"no frames at all", noFrames, {}, mci::MCIERR_INVALID_FILE, 0},
      // The decoder takes the picture's size from the stream itself.
      {"65535 x 65535", clip, [](QByteArray& b) { setSize(b, 65535, 65535); }, mci::MCIERR_NONE, 25},
      // Every packet is then far too small for one picture.
      {"65535 x 65535 raw", rawClip, [](QByteArray& b) { setSize(b, 65535, 65535); }, mci::MCIERR_INVALID_FILE, 0},
      {"negative height raw (top-down)", rawClip, [](QByteArray& b) { setSize(b, 64, static_cast<std::uint32_t>(-48)); },
       mci::MCIERR_NONE, 25},
      {"negative width raw", rawClip, [](QByteArray& b) { setSize(b, static_cast<std::uint32_t>(-64), 48); },
       mci::MCIERR_INVALID_FILE, 0},
      {"41 streams", manyStreams, {}, mci::MCIERR_TOO_LARGE, 0},
      {"undecodable codec", clip,
       [](QByteArray& b) {
         b.replace(body(b, "strh") + 4, 4, "ZZZZ");
         b.replace(body(b, "strf") + 16, 4, "ZZZZ");
       },
       mci::MCIERR_UNSUPPORTED_FORMAT, 0},
      {"video only", videoOnly, {}, mci::MCIERR_NONE, 25},
      {"sound only", soundOnly, {}, mci::MCIERR_NONE, 26},  // the tone comes in blocks of 1024: 1.024 s
      {"sound only, none of it decodable", soundOnly,
       [](QByteArray& b) { b.replace(body(b, "strf"), 2, QByteArray("\xff\xfe", 2)); }, mci::MCIERR_UNSUPPORTED_FORMAT, 0},
  };
  const std::int64_t before = layer::residentBytes();
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QByteArray bytes = row.base;
    if (row.patch) row.patch(bytes);
    const QString path = dir.filePath(QStringLiteral("case%1.avi").arg(index++));
    ASSERT_TRUE(wavefix::writeFile(path, bytes));
    layer::Device device;
    const mci::ErrorCode code = device.open(path);
    EXPECT_EQ(code, row.code);
    if (code != mci::MCIERR_NONE) continue;
    const std::int64_t length = device.status(mci::StatusItem::Length);
    EXPECT_EQ(length, row.frames);
    if (length > 2) {
      ASSERT_EQ(device.seek(length - 2), mci::MCIERR_NONE);
    }
    EXPECT_EQ(device.playToEnd(), mci::Notice::Successful);
  }
  if (layer::kResidentSizeMeaningful) {
    EXPECT_LT(layer::residentBytes() - before, 256LL << 20);
  }
  layer::Device good;
  EXPECT_EQ(good.open(dir.filePath(QStringLiteral("clip.avi"))), mci::MCIERR_NONE);
}

}  // namespace

// The types the general device plays by name, and a file of no listed type
// played by its content: each a short file made by the ffmpeg command line
// (the AMR one by hand).
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <cstdlib>
#include <vector>

#include "ffmpeg_fixture.h"
#include "layer_device.h"
#include "mci.h"

namespace {

using namespace mci;
using namespace layer;

constexpr int kLengthMs = 1200;

struct Type {
  const char* name;
  QStringList args;  // the inputs and the encoding; none: written by hand
};

// AMR-NB at 12.2 kbit/s, 1.2 s of it: the ffmpeg command line has no encoder
// for it, but any 31 bytes after a frame's header decode to 20 ms of sound.
QByteArray amr() {
  QByteArray bytes("#!AMR\n");
  for (int frame = 0; frame < 60; ++frame) {
    bytes += '\x3c';
    for (int i = 0; i < 31; ++i) bytes += static_cast<char>((frame * 31 + i) * 97);
  }
  return bytes;
}

QStringList tone(QStringList codec) {
  return QStringList{"-f", "lavfi", "-i", "sine=f=440:r=44100:d=1.2"} + codec;
}
QStringList clip(const char* size, QStringList codec) {
  return QStringList{"-f", "lavfi", "-i", QStringLiteral("testsrc=s=%1:r=25:d=1.2").arg(QLatin1String(size)),
                     "-f", "lavfi", "-i", "sine=f=440:r=44100:d=1.2"} +
         codec;
}

const std::vector<Type>& types() {
  static const std::vector<Type> all{
      {"tone.aif", tone({"-c:a", "pcm_s16be"})},
      {"tone.aiff", tone({"-c:a", "pcm_s16be"})},
      {"tone.aifc", tone({"-c:a", "pcm_s16be", "-f", "aiff"})},
      {"clip.ogv", clip("64x48", {"-c:v", "libtheora", "-c:a", "libvorbis"})},
      {"tone.oga", tone({"-c:a", "libvorbis", "-f", "ogg"})},
      {"tone.spx", tone({"-c:a", "libspeex", "-ar", "16000", "-f", "ogg"})},
      {"clip.flv", clip("64x48", {"-c:v", "flv", "-c:a", "libmp3lame"})},
      {"clip.3gp", clip("176x144", {"-c:v", "h263", "-c:a", "aac", "-ar", "16000"})},
      {"clip.3g2", clip("176x144", {"-c:v", "h263", "-c:a", "aac", "-ar", "16000", "-f", "3g2"})},
      {"clip.wmv", clip("64x48", {"-c:v", "wmv2", "-c:a", "wmav2"})},
      {"tone.wma", tone({"-c:a", "wmav2"})},
      {"clip.asf", clip("64x48", {"-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"})},
      {"clip.dv", clip("720x576", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ar", "48000",
                                   "-ac", "2", "-f", "dv"})},
      {"tone.mka", tone({"-c:a", "libvorbis"})},
      {"clip.m4v", clip("64x48", {"-map", "0:v", "-c:v", "mpeg4", "-f", "m4v"})},
      {"tone.au", tone({"-c:a", "pcm_s16be"})},
      {"tone.snd", tone({"-c:a", "pcm_s16be", "-f", "au"})},
      {"tone.w64", tone({"-c:a", "pcm_s16le", "-f", "w64"})},
      {"tone.caf", tone({"-c:a", "pcm_s16le", "-f", "caf"})},
      {"tone.ac3", tone({"-c:a", "ac3"})},
      {"tone.mp2", tone({"-c:a", "mp2"})},
      {"tone.amr", {}},
  };
  return all;
}

class MediaTypes : public fixture::FfmpegSuite<MediaTypes, layer::DeviceTest> {
 public:
  static bool makeFiles() {
    bool ok = true;
    for (const Type& t : types()) {
      if (!t.args.isEmpty()) {
        ok = ok && fixture::ffmpeg(t.args, path(t.name));
        continue;
      }
      QFile file(path(t.name));
      ok = ok && file.open(QIODevice::WriteOnly) && file.write(amr()) > 0;
    }
    return ok && fixture::ffmpeg(tone({"-c:a", "flac"}), path("tone.flac"));
  }

 protected:
  // A guessed length is measured meanwhile: the length once near `expected`, or the last.
  static std::int64_t lengthNear(DeviceId id, std::int64_t expected, std::int64_t slack) {
    (void)QTest::qWaitFor([&] { return std::abs(status(id, StatusItem::Length) - expected) <= slack; }, 10000);
    return status(id, StatusItem::Length);
  }
};

TEST_F(MediaTypes, EachPlaysToItsEnd) {
  for (const Type& t : types()) {
    SCOPED_TRACE(t.name);
    const DeviceId id = openAs(path(t.name), "mpegvideo");
    ASSERT_NE(id, 0u);
    EXPECT_NEAR(lengthNear(id, kLengthMs, 100), kLengthMs, 100);
    ASSERT_EQ(seek(id, 900), MCIERR_NONE);
    EXPECT_EQ(playToEnd(id), Notice::Successful);
    EXPECT_EQ(status(id, StatusItem::Position), status(id, StatusItem::Length));
    close(id);
  }
}

// Under "All files" a name says nothing: the content is probed among the
// general device's formats, never as a playlist, else the type is refused.
TEST_F(MediaTypes, AnUnlistedNameIsProbedByItsContent) {
  QFile flac(path("tone.flac"));
  ASSERT_TRUE(flac.copy(path("tone.sound")) && flac.copy(path("tone")));
  for (const char* name : {"tone.sound", "tone"}) {
    SCOPED_TRACE(name);
    const DeviceId id = openAs(path(name), "mpegvideo");
    ASSERT_NE(id, 0u);
    EXPECT_NEAR(lengthNear(id, kLengthMs, 5), kLengthMs, 5);
    close(id);
  }
  const std::pair<const char*, QByteArray> refused[] = {
      {"notes.xyz", "These are words, not sounds.\n"},
      {"list.pls", "[playlist]\nFile1=tone.flac\nNumberOfEntries=1\n"},
      {"list.txt", "ffconcat version 1.0\nfile tone.flac\n"},
      {"noise", QByteArray(4096, '\x5a')},
  };
  for (const auto& [name, bytes] : refused) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    EXPECT_EQ(openError(path(name).toStdString()), MCIERR_NO_DEVICE_FOR_TYPE) << name;
  }
}

}  // namespace

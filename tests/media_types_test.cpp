// The types the general device plays by name, and a file of no listed type
// played by its content: each a short file made by the ffmpeg command line
// (the AMR, tracker module and game-music ones by hand).
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/output/audio_output.h"
#include "ffmpeg_fixture.h"
#include "layer_device.h"
#include "mci.h"

namespace {

using namespace mci;
using namespace layer;

constexpr int kLengthMs = 1200;

struct Type {
  const char* name;
  QStringList args;             // the inputs and the encoding; none: written by `bytes`
  QByteArray (*bytes)() = nullptr;
  bool silent = false;  // plays silence by design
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

void putBigEndian16(QByteArray& bytes, int at, int value) {
  bytes[at] = static_cast<char>(value >> 8);
  bytes[at + 1] = static_cast<char>(value);
}

void putLittleEndian32(QByteArray& bytes, int at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A four-channel ProTracker module: one square-wave sample, looped, played
// as a C-3 from the first row at one tick a row (20 ms), the pattern broken
// after row 59: 1.2 s of sound.
QByteArray trackerModule() {
  QByteArray bytes(1084, '\0');
  bytes.replace(0, 4, "tone");
  for (int sample = 0; sample < 31; ++sample) {
    const int at = 20 + sample * 30 + 22;
    putBigEndian16(bytes, at, sample == 0 ? 32 : 0);  // length in words
    bytes[at + 3] = static_cast<char>(sample == 0 ? 64 : 0);  // volume
    putBigEndian16(bytes, at + 6, sample == 0 ? 32 : 1);  // loop length in words
  }
  bytes[950] = 1;  // one position in the song
  bytes[951] = 127;
  bytes.replace(1080, 4, "M.K.");
  QByteArray pattern(1024, '\0');
  pattern.replace(0, 4, QByteArray("\x00\xd6\x1f\x01", 4));  // C-3, sample 1, speed 1
  // Struck again on every row, since a seek silences the notes playing.
  for (int row = 1; row < 60; ++row) pattern.replace(row * 16, 4, QByteArray("\x00\xd6\x10\x00", 4));
  pattern[59 * 16 + 4 + 2] = 0x0d;  // pattern break
  return bytes + pattern + QByteArray(32, '\x40') + QByteArray(32, '\xc0');
}

// A VGM file of 1.2 s that writes no chip register: game music's reader
// takes it, its length from the header.
QByteArray gameMusic() {
  constexpr std::uint32_t kSamples = 52920;  // 1.2 s at 44.1 kHz
  QByteArray bytes(0x40, '\0');
  bytes.replace(0, 4, "Vgm ");
  bytes += QByteArray("\x61\xb8\xce\x66", 4);  // wait kSamples, end
  putLittleEndian32(bytes, 0x04, static_cast<std::uint32_t>(bytes.size() - 4));
  putLittleEndian32(bytes, 0x08, 0x150);
  putLittleEndian32(bytes, 0x0c, 3579545);  // a PSG's clock
  putLittleEndian32(bytes, 0x18, kSamples);
  putLittleEndian32(bytes, 0x34, 0x40 - 0x34);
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
      {"clip.m4v", clip("64x48", {"-map", "0:v", "-c:v", "mpeg4", "-f", "m4v"}), nullptr, true},
      {"tone.au", tone({"-c:a", "pcm_s16be"})},
      {"tone.snd", tone({"-c:a", "pcm_s16be", "-f", "au"})},
      {"tone.w64", tone({"-c:a", "pcm_s16le", "-f", "w64"})},
      {"tone.caf", tone({"-c:a", "pcm_s16le", "-f", "caf"})},
      {"tone.ac3", tone({"-c:a", "ac3"})},
      {"tone.mp2", tone({"-c:a", "mp2"})},
      {"tone.amr", {}, amr},
      {"tone.wv", tone({"-c:a", "wavpack"})},
      {"tone.tta", tone({"-c:a", "tta"})},
      {"tone.mod", {}, trackerModule},
      {"tone.vgm", {}, gameMusic, true},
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
      ok = ok && file.open(QIODevice::WriteOnly) && file.write(t.bytes()) > 0;
    }
    return ok && fixture::ffmpeg(tone({"-c:a", "flac"}), path("tone.flac")) &&
           fixture::ffmpeg(tone({"-c:a", "pcm_s16le"}), path("tone.wav")) &&
           fixture::ffmpeg(clip("64x48", {"-c:v", "mjpeg", "-c:a", "pcm_s16le"}), path("clip.avi"));
  }

 protected:
  // A guessed length is measured meanwhile: the length once near `expected`, or the last.
  static std::int64_t lengthNear(DeviceId id, std::int64_t expected, std::int64_t slack) {
    (void)QTest::qWaitFor([&] { return std::abs(status(id, StatusItem::Length) - expected) <= slack; }, 10000);
    return status(id, StatusItem::Length);
  }
};

TEST_F(MediaTypes, EachPlaysToItsEnd) {
  std::atomic<float> peak{0.0f};
  setNullAudioTap([&peak](const float* samples, int frames, const AudioFormat& format) {
    for (int i = 0; i < frames * format.channels; ++i) {
      if (std::abs(samples[i]) > peak.load()) peak.store(std::abs(samples[i]));
    }
  });
  for (const Type& t : types()) {
    SCOPED_TRACE(t.name);
    const DeviceId id = openAs(path(t.name), "mpegvideo");
    ASSERT_NE(id, 0u);
    EXPECT_NEAR(lengthNear(id, kLengthMs, 100), kLengthMs, 100);
    ASSERT_EQ(seek(id, 900), MCIERR_NONE);
    peak.store(0.0f);
    EXPECT_EQ(playToEnd(id), Notice::Successful);
    EXPECT_EQ(status(id, StatusItem::Position), status(id, StatusItem::Length));
    if (!t.silent) {
      EXPECT_GT(peak.load(), 0.05f) << "no sound was heard";
    }
    close(id);
  }
  setNullAudioTap(nullptr);
}

// Under "All files" a name says nothing: the content is probed among the
// general device's formats, never as a playlist, else the type is refused.
TEST_F(MediaTypes, AnUnlistedNameIsProbedByItsContent) {
  const std::pair<const char*, const char*> renamed[] = {
      {"tone.flac", "tone.sound"}, {"tone.flac", "tone"}, {"tone.wav", "tone.snd0"},
      {"clip.avi", "clip.dat"},    {"tone.mod", "song.bin"}, {"tone.wv", "tone.0"},
  };
  for (const auto& [from, name] : renamed) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(QFile::copy(path(from), path(name)));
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

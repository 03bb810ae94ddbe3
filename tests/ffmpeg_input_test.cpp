// FFmpeg over one file the layer opened, and the audio source on top of it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "audio/ffmpeg_audio_source.h"
#include "ffmpeg_fixture.h"
#include "input/ffmpeg_input.h"
#include "wave_fixture.h"

using namespace mci;
using wavefix::WaveLayout;

namespace {

// Checks decoding by building WAVE files byte by byte in a temporary directory, opening them and
// comparing the float samples that come back. A path goes through MediaFile into FfmpegInput, and
// for sound on into FfmpegAudioSource, each step taking over the object of the one before. Most of
// the sound written carries the index of its frame in the samples, so a frame read after a seek or
// a shift tells where it came from. The refusal tests stop at FfmpegInput and watch its count of
// nested opens, which has to stay as it was.
class FfmpegInputTest : public ::testing::Test {
 protected:
  // A failed write marks the test failed but still returns the path, so the open that follows
  // fails as well. A name used twice in one test means the same path.
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    EXPECT_TRUE(wavefix::writeFile(path, bytes));
    return path;
  }

  // Any nonzero code counts as failure and is passed on, so a caller cannot tell from it whether
  // the file layer or FFmpeg refused. The file is moved into the input, which leaves nothing here
  // to close.
  static ErrorCode openInput(const QString& path, FfmpegInput::Kind kind, std::unique_ptr<FfmpegInput>& out,
                             const std::atomic<bool>* cancel = nullptr) {
    MediaFile file;
    if (ErrorCode err = MediaFile::open(path.toStdString(), file)) return err;
    return FfmpegInput::open(std::move(file), kind, out, cancel);
  }

  static ErrorCode openSource(const QString& path, std::unique_ptr<FfmpegAudioSource>& out) {
    std::unique_ptr<FfmpegInput> input;
    if (ErrorCode err = openInput(path, FfmpegInput::Kind::Wave, input)) return err;
    return FfmpegAudioSource::open(std::move(input), -1, out);
  }

  // Everything read() gives from where the source stands, in odd-sized reads.
  static std::vector<float> readAll(FfmpegAudioSource& source) {
    const int channels = source.format().channels;
    std::vector<float> all;
    // The buffer is sized in samples while read() counts in frames, hence the factor of channels
    // here and in the insert below.
    std::vector<float> buffer(777 * static_cast<std::size_t>(channels));
    for (;;) {
      const std::int64_t n = source.read(buffer.data(), 777);
      EXPECT_GE(n, 0);
      // Zero is the end of the sound. A negative count has failed the expectation above and must
      // end the loop too, or it would never finish.
      if (n <= 0) return all;
      all.insert(all.end(), buffer.begin(), buffer.begin() + n * channels);
    }
  }

  QTemporaryDir dir_;
};

// Every WAVE codec: its length, a full decode that yields exactly that many
// frames, and a seek to any frame giving the very samples a full decode has there.
TEST_F(FfmpegInputTest, WaveCodecsDecodeTheirLengthAndSeekToTheSample) {
  constexpr std::int64_t kFrames = 11111;  // a multiple of no block size
  constexpr int kRate = 22050;
  const QByteArray pcm16 = wavefix::indexedPcm16(kFrames);
  QByteArray pcm24;  // the same values, widened
  QByteArray pcmFloat;
  for (qsizetype i = 0; i < pcm16.size(); i += 2) {
    // Samples are little-endian, so a zero byte in front becomes the lowest one and multiplies the
    // value by 256: 0x1234 turns into the bytes 00 34 12, which is 0x123400. Over 2^23 that is the
    // same fraction as 0x1234 over 2^15, so the index reads back unchanged.
    pcm24 += '\0';
    pcm24 += pcm16.mid(i, 2);
    // Dividing by a power of two is exact for a 16-bit value in a float, so no index is lost to
    // rounding.
    const float value = qFromLittleEndian<qint16>(pcm16.constData() + i) / 32768.0f;
    pcmFloat.append(reinterpret_cast<const char*>(&value), 4);
  }
  // One layout serves all three files and keeps what was set before. The float tag must therefore
  // come last, after both integer files are written.
  WaveLayout layout;
  layout.rate = kRate;
  const QString plain = write("plain.wav", wavefix::waveBytes(layout, pcm16));
  layout.bits = 24;
  const QString plain24 = write("plain24.wav", wavefix::waveBytes(layout, pcm24));
  layout.bits = 32;
  layout.tag = 3;  // WAVE_FORMAT_IEEE_FLOAT
  const QString plainFloat = write("float.wav", wavefix::waveBytes(layout, pcmFloat));

  struct Row {
    const char* name;
    QString own;             // a file of the fixture's own, or
    QStringList ffmpegArgs;  // how ffmpeg re-encodes the 16-bit one
    std::uint16_t tag;       // the format tag the file ends up with
    bool lossless;
    bool padsLastBlock;  // block codecs may round the length up to a whole block
  };
  const std::vector<Row> rows{
      {"s16", plain, {}, 1, true, false},
      {"s24", plain24, {}, 1, true, false},
      {"float", plainFloat, {}, 3, true, false},
      {"u8", {}, {"-c:a", "pcm_u8"}, 1, false, false},
      {"s24 extensible", {}, {"-c:a", "pcm_s24le"}, 0xFFFE, true, false},
      {"s32 extensible", {}, {"-c:a", "pcm_s32le"}, 0xFFFE, true, false},
      {"f32 extensible", {}, {"-c:a", "pcm_f32le"}, 0xFFFE, true, false},
      {"f64 extensible", {}, {"-c:a", "pcm_f64le"}, 0xFFFE, true, false},
      {"mu-law", {}, {"-c:a", "pcm_mulaw"}, 7, false, false},
      {"A-law", {}, {"-c:a", "pcm_alaw"}, 6, false, false},
      {"IMA ADPCM", {}, {"-c:a", "adpcm_ima_wav"}, 0x11, false, true},
      {"MS ADPCM", {}, {"-c:a", "adpcm_ms"}, 2, false, true},
  };
  const bool haveFfmpeg = !fixture::ffmpegProgram().isEmpty();
  if (!haveFfmpeg) std::fprintf(stderr, "No ffmpeg command line: the codecs it would encode are not checked\n");

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QString path = row.own;
    if (path.isEmpty()) {
      if (!haveFfmpeg) continue;
      // The codec's name is the last argument, which gives each re-encoded row a file of its own.
      path = dir_.filePath(QString("%1.wav").arg(row.ffmpegArgs.last()));
      ASSERT_TRUE(fixture::ffmpegEncode(plain, path, row.ffmpegArgs));
    }
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      // The tag stands at byte 20: 12 bytes of RIFF header, then 8 of the fmt chunk's own header.
      // Checking it proves that the row tests the format it names, whatever ffmpeg chose to write.
      ASSERT_EQ(qFromLittleEndian<quint16>(file.read(22).constData() + 20), row.tag);
    }

    std::unique_ptr<FfmpegAudioSource> source;
    ASSERT_EQ(openSource(path, source), MCIERR_NONE);
    EXPECT_EQ(source->format(), (AudioFormat{kRate, 2}));
    const std::int64_t length = source->lengthFrames();
    if (row.padsLastBlock) {
      EXPECT_GE(length, kFrames);
      EXPECT_LT(length, kFrames + 2048);
    } else {
      EXPECT_EQ(length, kFrames);
    }

    const std::vector<float> reference = readAll(*source);
    // The length announced at open must equal what decoding really yields, at two samples a frame.
    ASSERT_EQ(static_cast<std::int64_t>(reference.size()), length * 2);
    // Only the original frames are compared, since the padding of a block codec has no known
    // content. Every 97th is enough here: 115 of the 11111.
    for (std::int64_t i = 0; i < kFrames; i += 97) {
      const float* frame = &reference[static_cast<std::size_t>(i * 2)];
      if (row.lossless) {
        ASSERT_EQ(wavefix::indexOf(frame), i) << "frame " << i;
      } else {
        // A lossy codec blurs the index, so the first channel need only come within 0.03, about
        // 983 steps of 16 bits. The second stays near zero because indexes below 2^15 fit in the
        // first.
        ASSERT_NEAR(frame[0], wavefix::low(i) / 32768.0f, 0.03f) << "frame " << i;
        ASSERT_NEAR(frame[1], 0.0f, 0.03f) << "frame " << i;
      }
    }

    // The order jumps forwards and backwards and takes in both ends. From length - 1 a read of 64
    // frames must give exactly one.
    for (const std::int64_t at : {std::int64_t{5000}, std::int64_t{1}, length - 1, std::int64_t{1017},
                                  std::int64_t{0}, std::int64_t{8191}}) {
      ASSERT_TRUE(source->seekFrame(at));
      float got[2 * 64];
      const std::int64_t n = source->read(got, 64);
      ASSERT_EQ(n, std::min<std::int64_t>(64, length - at)) << "seek to " << at;
      // The match is exact for lossy codecs too. An ADPCM sample depends on those before it in its
      // block, so a seek into the middle of a block must decode from the block's start to get the
      // same values.
      for (std::int64_t k = 0; k < n * 2; ++k)
        ASSERT_EQ(got[k], reference[static_cast<std::size_t>(at * 2 + k)]) << "seek to " << at << ", sample " << k;
    }
    // The end itself is a valid place to seek to, and reading there gives 0 frames, not an error.
    ASSERT_TRUE(source->seekFrame(length));
    float none[2];
    EXPECT_EQ(source->read(none, 1), 0);
  }
}

// The length is what the data chunk holds, never more than the file has.
TEST_F(FfmpegInputTest, PcmLengthIsTheFramesTheFileHolds) {
  struct Row {
    const char* name;
    std::int64_t written;
    std::optional<std::uint32_t> declared;
    QByteArray before;
    QByteArray after;
    std::int64_t length;
  };
  // The explicit 18 keeps the zero bytes that would otherwise end the string. The entry's size of
  // 5 covers "mmpl" and its terminating zero; the last byte pads it to an even length.
  const QByteArray list = wavefix::chunk("LIST", QByteArray("INFOISFT\5\0\0\0mmpl\0\0", 18));
  // An ID3 tag with a picture: the sound still plays, and nothing else is opened for it.
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(4, 4, QImage::Format_RGB32).save(&buffer, "PNG");
  }
  // The body of an ID3 picture frame: a text encoding byte, the MIME type with its zero, the
  // picture type and an empty description, 13 bytes in all, then the image.
  const QByteArray apic = QByteArray("\0image/png\0\3\0", 13) + png;
  QByteArray id3("ID3\3\0\0", 6);
  const auto frameSize = static_cast<std::uint32_t>(apic.size());
  // The 10 is the frame's header: four bytes of name, four of size, two of flags. The tag's own
  // header is not counted. A frame body of 190 bytes gives 200, written 7 bits at a time as 0 0 1
  // 72.
  const std::uint32_t tagSize = 10 + frameSize;  // syncsafe: 7 bits a byte
  for (int shift : {21, 14, 7, 0}) id3 += static_cast<char>((tagSize >> shift) & 0x7f);
  id3 += "APIC";
  // In this version of ID3 the frame's size is plain big-endian, unlike the tag's: 190 is written
  // as 0 0 0 190.
  for (int shift : {24, 16, 8, 0}) id3 += static_cast<char>((frameSize >> shift) & 0xff);
  id3 += QByteArray(2, '\0') + apic;
  const QByteArray id3Chunk = wavefix::chunk("id3 ", id3);
  // A frame is 4 bytes, so the second row declares 24000 bytes where 12000 follow, and the length
  // must come from the latter.
  const std::vector<Row> rows{
      {"exact", 3000, std::nullopt, {}, {}, 3000},
      {"data chunk claims more than the file", 3000, 3000 * 4 * 2, {}, {}, 3000},
      {"data chunk of 0 bytes", 0, std::nullopt, {}, {}, 0},
      {"odd-sized chunk before the data", 3000, std::nullopt, wavefix::chunk("junk", "abc"), {}, 3000},
      {"chunk after the data", 3000, std::nullopt, {}, list, 3000},
      {"one frame", 1, std::nullopt, {}, {}, 1},
      {"ID3 picture before the data", 3000, std::nullopt, id3Chunk, {}, 3000},
  };
  // The counter is shared by all inputs and runs on through the program, so only its change over
  // this test means anything.
  const std::uint64_t nested = FfmpegInput::nestedOpenAttempts();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WaveLayout layout;
    layout.declaredData = row.declared;
    layout.before = row.before;
    layout.after = row.after;
    const QString path = write("length.wav", wavefix::waveBytes(layout, wavefix::indexedPcm16(row.written)));
    std::unique_ptr<FfmpegAudioSource> source;
    ASSERT_EQ(openSource(path, source), MCIERR_NONE);
    EXPECT_EQ(source->lengthFrames(), row.length);
    const std::vector<float> all = readAll(*source);
    ASSERT_EQ(static_cast<std::int64_t>(all.size()), row.length * 2);
    for (std::int64_t i = 0; i < row.length; ++i) ASSERT_EQ(wavefix::indexOf(&all[static_cast<std::size_t>(i * 2)]), i);
  }
  EXPECT_EQ(FfmpegInput::nestedOpenAttempts(), nested);
}

// Seeks in any order, including to where read() stands already, land on the frame asked for.
TEST_F(FfmpegInputTest, SeekLandsOnTheFrameInAnyOrder) {
  constexpr std::int64_t kFrames = 40000;  // past 2^15, so both channels count
  const QString path = write("seek.wav", wavefix::waveBytes({}, wavefix::indexedPcm16(kFrames)));
  std::unique_ptr<FfmpegAudioSource> source;
  ASSERT_EQ(openSource(path, source), MCIERR_NONE);
  float frame[2 * 100];
  // A read takes 100 frames, so 200 after 100 and 32867 after 32767 ask for the place already
  // reached. The values -1 and 40001 lie outside and are clamped to 0 and 40000.
  for (const std::int64_t at : {100, 200, 39999, 33000, 2, -1, 40001, 32767, 32867, 0}) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(source->seekFrame(at));
    const std::int64_t expected = std::clamp<std::int64_t>(at, 0, kFrames);
    ASSERT_EQ(source->read(frame, 100), std::min<std::int64_t>(100, kFrames - expected));
    // At the end nothing is read and the buffer still holds the frames of an earlier seek, so
    // there is no index to check.
    if (expected < kFrames) {
      EXPECT_EQ(wavefix::indexOf(frame), expected);
    }
  }
}

// Channels come through as they are, never mixed; past the eighth they are dropped.
TEST_F(FfmpegInputTest, ChannelsKeepTheirSamplesUpToEight) {
  struct Row {
    std::uint16_t channels;
    std::uint32_t mask;
    int kept;
  };
  // Each mask has one bit per channel, 0x63F having eight, except the 0 of the ten-channel row,
  // which assigns no speakers.
  for (const Row& row : {Row{6, 0x3F, 6}, Row{8, 0x63F, 8}, Row{10, 0, 8}, Row{1, 0x4, 1}}) {
    SCOPED_TRACE(row.channels);
    QByteArray data;
    // Each channel holds a constant of its own, 1000 for the first up to 8000 for the eighth, so a
    // swap or a mix would show as a wrong value.
    for (int i = 0; i < 500; ++i)
      for (int c = 0; c < row.channels; ++c) wavefix::put16(data, static_cast<std::uint16_t>(1000 * (c + 1)));
    WaveLayout layout;
    layout.channels = row.channels;
    layout.extensible = true;
    layout.channelMask = row.mask;
    std::unique_ptr<FfmpegAudioSource> source;
    ASSERT_EQ(openSource(write("channels.wav", wavefix::waveBytes(layout, data)), source), MCIERR_NONE);
    ASSERT_EQ(source->format().channels, row.kept);
    std::vector<float> frames(500 * static_cast<std::size_t>(row.kept));
    ASSERT_EQ(source->read(frames.data(), 500), 500);
    for (int i = 0; i < 500; i += 50)
      for (int c = 0; c < row.kept; ++c)
        ASSERT_EQ(frames[static_cast<std::size_t>(i * row.kept + c)], 1000.0f * (c + 1) / 32768.0f) << "channel " << c;
  }
}

// A device with a picture puts frame 0 where its own time line begins: sound
// that starts later is preceded by silence, sound that starts earlier is cut.
TEST_F(FfmpegInputTest, OriginMovesFrameZero) {
  const QString path = write("origin.wav", wavefix::waveBytes({}, wavefix::indexedPcm16(1000)));
  struct Row {
    std::int64_t originFrames;  // relative to the stream's start
    std::int64_t length;
    std::int64_t silent;  // leading silent frames
    std::int64_t first;   // index of the first sounding frame
  };
  // An origin 300 frames before the stream's start adds 300 silent frames, 1000 + 300 = 1300. One
  // 250 frames after it drops as many, leaving 750 that begin with index 250.
  for (const Row& row : {Row{0, 1000, 0, 0}, Row{-300, 1300, 300, 0}, Row{250, 750, 0, 250}}) {
    SCOPED_TRACE(row.originFrames);
    std::unique_ptr<FfmpegAudioSource> source;
    ASSERT_EQ(openSource(path, source), MCIERR_NONE);
    const AVRational perFrame{1, source->format().rate};
    EXPECT_EQ(source->frameAt(source->startTime(), source->timeBase()), 0);
    source->setOrigin(row.originFrames, perFrame);
    EXPECT_EQ(source->lengthFrames(), row.length);
    // Stream time 0 moves the opposite way to the origin: with -300 it falls on frame 300, with
    // 250 on frame -250, before the first one heard.
    EXPECT_EQ(source->frameAt(0, perFrame), -row.originFrames);
    for (int pass = 0; pass < 2; ++pass) {  // from open, then after a seek back to 0
      const std::vector<float> all = readAll(*source);
      ASSERT_EQ(static_cast<std::int64_t>(all.size()), row.length * 2);
      for (std::int64_t i = 0; i < row.silent; ++i) ASSERT_EQ(all[static_cast<std::size_t>(i * 2)], 0.0f);
      EXPECT_EQ(wavefix::indexOf(&all[static_cast<std::size_t>(row.silent * 2)]), row.first);
      // Moving the origin changes only the beginning, so each row still ends on the last frame of
      // the file.
      EXPECT_EQ(wavefix::indexOf(&all[all.size() - 2]), 999);
      ASSERT_TRUE(source->seekFrame(0));
    }
  }
}

// Scripts and playlists renamed to a device's extension are never followed.
TEST_F(FfmpegInputTest, RefusesWhatIsNotItsKindWithoutOpeningAnotherFile) {
  // The target is a real, playable file, so a script that was followed would have something to
  // open.
  const QString target = write("target.wav", wavefix::waveBytes({}, wavefix::indexedPcm16(100)));
  struct Row {
    const char* name;
    QByteArray content;
  };
  const std::vector<Row> rows{
      {"ffconcat", "ffconcat version 1.0\nfile '" + target.toUtf8() + "'\nfile 'target.wav'\n"},
      {"hls", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile://" + target.toUtf8() +
                  "\n#EXTINF:10,\nhttp://127.0.0.1:9/x.ts\n#EXT-X-ENDLIST\n"},
      {"text", "This is not a sound.\n"},
  };
  const std::uint64_t before = FfmpegInput::nestedOpenAttempts();
  for (const Row& row : rows) {
    // Each content is tried under each kind with a matching extension, since what one kind refuses
    // another might let through.
    const std::pair<FfmpegInput::Kind, const char*> kinds[] = {
        {FfmpegInput::Kind::Wave, "wav"}, {FfmpegInput::Kind::Avi, "avi"}, {FfmpegInput::Kind::Media, "mp4"}};
    for (const auto& [kind, extension] : kinds) {
      SCOPED_TRACE(row.name);
      std::unique_ptr<FfmpegInput> input;
      EXPECT_EQ(openInput(write(QString("x.%1").arg(extension), row.content), kind, input), MCIERR_INVALID_FILE);
      EXPECT_FALSE(input);
    }
  }
  EXPECT_EQ(FfmpegInput::nestedOpenAttempts(), before);
}

// The hook every nested open meets refuses it and counts it, so the count above means something.
TEST_F(FfmpegInputTest, NestedOpenHookRefusesAndCounts) {
  const QString path = write("hook.wav", wavefix::waveBytes({}, wavefix::indexedPcm16(100)));
  std::unique_ptr<FfmpegInput> input;
  ASSERT_EQ(openInput(path, FfmpegInput::Kind::Wave, input), MCIERR_NONE);
  AVFormatContext* context = input->context();
  const std::uint64_t before = FfmpegInput::nestedOpenAttempts();
  AVIOContext* nested = nullptr;
  // The hook is called directly, as a demuxer would call it. The path exists and was just opened,
  // so the failure comes from the hook and not from a missing file.
  EXPECT_LT(context->io_open(context, &nested, path.toUtf8().constData(), AVIO_FLAG_READ, nullptr), 0);
  EXPECT_EQ(nested, nullptr);
  EXPECT_EQ(FfmpegInput::nestedOpenAttempts(), before + 1);
}

// A cancelled open gives up instead of probing on.
TEST_F(FfmpegInputTest, CancelStopsTheOpen) {
  const QString path = write("cancel.wav", wavefix::waveBytes({}, wavefix::indexedPcm16(100)));
  // Set before the open begins, so the result does not depend on timing between threads.
  const std::atomic<bool> cancel{true};
  std::unique_ptr<FfmpegInput> input;
  // Any error will do; what matters is that the open fails and hands out no input.
  EXPECT_NE(openInput(path, FfmpegInput::Kind::Wave, input, &cancel), MCIERR_NONE);
  EXPECT_FALSE(input);
}

}  // namespace

// Damaged and extreme WAVE files through the layer: each either opens with a
// defined length and plays to its end, or is refused with a code; and a file
// far past 4 GiB is streamed, never read whole.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "layer_device.h"
#include "mci.h"
#include "wave_fixture.h"

using namespace mci;
using wavefix::WaveLayout;

namespace {

WaveLayout mono8(std::uint32_t rate = 8000) {
  WaveLayout layout;
  layout.channels = 1;
  layout.bits = 8;
  layout.rate = rate;
  return layout;
}

// A WAVE file with the "fmt " body given as is.
QByteArray waveWithFormat(const QByteArray& fmt, const QByteArray& data) {
  QByteArray body("WAVE", 4);
  body += wavefix::chunk("fmt ", fmt) + wavefix::chunk("data", data);
  QByteArray out("RIFF", 4);
  wavefix::put32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

// An MS ADPCM format of 2 channels at 8 kHz, 512-byte blocks, declaring
// `declared` coefficient pairs of which `present` follow.
QByteArray msAdpcmFormat(std::uint16_t declared, int present) {
  QByteArray fmt;
  wavefix::put16(fmt, 2);  // MS ADPCM
  wavefix::put16(fmt, 2);  // channels
  wavefix::put32(fmt, 8000);
  wavefix::put32(fmt, 8000 * 512 / 500);
  wavefix::put16(fmt, 512);  // block align
  wavefix::put16(fmt, 4);    // bits
  wavefix::put16(fmt, static_cast<std::uint16_t>(4 + 4 * present));
  wavefix::put16(fmt, 500);  // samples a block
  wavefix::put16(fmt, declared);
  for (int i = 0; i < present; ++i) {
    wavefix::put16(fmt, 256);
    wavefix::put16(fmt, 0);
  }
  return fmt;
}

// Bytes that look like sound to no decoder, the same on every run.
QByteArray noise(qsizetype size, std::uint32_t seed = 1) {
  QByteArray out(size, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

TEST(BadWave, OpensWithADefinedLengthOrIsRefused) {
  QTemporaryDir dir;
  const QByteArray pcm = wavefix::indexedPcm16(800);  // 100 ms at 8 kHz, stereo 16-bit
  WaveLayout dataPastEnd;
  dataPastEnd.declaredData = 1'000'000;
  WaveLayout oddChunks;
  oddChunks.before = wavefix::chunk("abcd", "odd");  // three bytes and a pad byte
  oddChunks.after = wavefix::chunk("junk", "x");
  WaveLayout hugeRate;
  hugeRate.rate = 0xffffffff;
  WaveLayout zeroAlign;
  zeroAlign.blockAlign = 0;
  WaveLayout hugeAlign;
  hugeAlign.blockAlign = 0xffff;
  WaveLayout manyChannels;
  manyChannels.channels = 0xffff;
  WaveLayout zeroBits;
  zeroBits.bits = 0;
  WaveLayout claimsData;
  claimsData.rate = 44100;
  claimsData.declaredData = 176400;
  WaveLayout imaAlign2;
  imaAlign2.tag = 0x11;  // IMA ADPCM
  imaAlign2.bits = 4;
  imaAlign2.blockAlign = 2;
  QByteArray predictorFF = noise(512 * 8);
  for (qsizetype block = 0; block < predictorFF.size(); block += 512)
    predictorFF[block] = predictorFF[block + 1] = '\xff';
  struct Row {
    const char* name;
    QByteArray bytes;
    ErrorCode code;
    std::int64_t length;  // ms, when it opens
  };
  const std::vector<Row> rows{
      {"data chunk larger than the file", wavefix::waveBytes(dataPastEnd, pcm), MCIERR_NONE, 100},
      {"odd-sized chunks with padding", wavefix::waveBytes(oddChunks, pcm), MCIERR_NONE, 100},
      {"data chunk of 0 bytes", wavefix::waveBytes({}, {}), MCIERR_NONE, 0},
      {"data cut inside a frame", wavefix::waveBytes({}, pcm).left(44 + 2), MCIERR_INVALID_FILE, 0},
      {"absurd sample rate", wavefix::waveBytes(hugeRate, pcm), MCIERR_INVALID_FILE, 0},
      {"block align 0", wavefix::waveBytes(zeroAlign, pcm), MCIERR_NONE, 100},  // PCM's own frame size
      {"absurd block align", wavefix::waveBytes(hugeAlign, pcm), MCIERR_NONE, 0},  // not one whole block
      {"65535 channels", wavefix::waveBytes(manyChannels, pcm), MCIERR_INVALID_FILE, 0},
      {"0 bits a sample", wavefix::waveBytes(zeroBits, pcm), MCIERR_UNSUPPORTED_FORMAT, 0},
      {"header only", wavefix::waveBytes({}, pcm).left(12), MCIERR_INVALID_FILE, 0},
      {"data chunk claiming a second it does not hold", wavefix::waveBytes(claimsData, {}), MCIERR_INVALID_FILE, 0},
      {"IMA ADPCM with a block align of 2", wavefix::waveBytes(imaAlign2, noise(4000)), MCIERR_INVALID_FILE, 0},
      {"MS ADPCM declaring 65535 coefficient pairs, 7 present",
       waveWithFormat(msAdpcmFormat(65535, 7), noise(512 * 8)), MCIERR_INVALID_FILE, 0},
      {"MS ADPCM with no coefficient pairs and predictor 0xFF", waveWithFormat(msAdpcmFormat(0, 0), predictorFF),
       MCIERR_INVALID_FILE, 0},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString path = dir.filePath(QStringLiteral("case%1.wav").arg(index++));
    ASSERT_TRUE(wavefix::writeFile(path, row.bytes));
    layer::Device device;
    ASSERT_EQ(device.open(path), row.code);
    if (row.code != MCIERR_NONE) {
      EXPECT_EQ(device.id, 0u);
      continue;
    }
    const std::int64_t length = device.status(StatusItem::Length);
    EXPECT_EQ(length, row.length);
    EXPECT_EQ(device.playToEnd(), Notice::Successful);
    EXPECT_EQ(device.status(StatusItem::Position), length);
  }
  // And the next open works.
  layer::Device good;
  ASSERT_TRUE(wavefix::writeFile(dir.filePath(QStringLiteral("good.wav")), wavefix::waveBytes({}, pcm)));
  EXPECT_EQ(good.open(dir.filePath(QStringLiteral("good.wav"))), MCIERR_NONE);
}

// Blocks that stop decoding part way through end the play there with a
// failure notice, not a silent run on to the end.
TEST(BadWave, BlocksThatStopDecodingEndThePlayWithAFailure) {
  QTemporaryDir dir;
  QByteArray blocks = noise(512 * 44);
  for (qsizetype block = 0; block < blocks.size(); block += 512)
    blocks[block] = blocks[block + 1] = block < 512 * 4 ? '\0' : '\xff';  // each channel's predictor
  const QString path = dir.filePath(QStringLiteral("adpcm.wav"));
  ASSERT_TRUE(wavefix::writeFile(path, waveWithFormat(msAdpcmFormat(7, 7), blocks)));
  layer::Device device;
  ASSERT_EQ(device.open(path), MCIERR_NONE);
  const std::int64_t length = device.status(StatusItem::Length);
  EXPECT_EQ(device.playToEnd(), Notice::Failure);
  EXPECT_EQ(device.status(StatusItem::Mode), static_cast<std::int64_t>(Mode::Stopped));
  EXPECT_LT(device.status(StatusItem::Position), length / 2);
}

// Five GiB of 8-bit mono, more than 2^32 samples: positions and the length in
// 64 bits, the end reached by seeking, the resident size untouched by the size.
TEST(BadWave, FileOver4GiBIsStreamed) {
  QTemporaryDir dir;
  constexpr std::int64_t kData = 5LL << 30;
  constexpr std::int64_t kLengthMs = kData / 8;  // 8000 one-byte frames a second
  // RF64 carries the sizes in its ds64 chunk; a plain RIFF header can only say "unknown".
  QByteArray rf64("RF64\xff\xff\xff\xffWAVEds64", 16);
  wavefix::put32(rf64, 28);
  for (std::int64_t v : {kData + 80 - 8, kData, kData}) {
    wavefix::put32(rf64, static_cast<std::uint32_t>(v));
    wavefix::put32(rf64, static_cast<std::uint32_t>(v >> 32));
  }
  wavefix::put32(rf64, 0);
  const QByteArray plain = wavefix::waveBytes(mono8(), {});
  rf64 += plain.mid(12, plain.size() - 12 - 4);  // "fmt " and the data chunk's id
  wavefix::put32(rf64, 0xffffffff);

  const std::int64_t before = layer::residentBytes();
  const QString path = dir.filePath(QStringLiteral("huge.wav"));
  ASSERT_TRUE(wavefix::writeFile(path, rf64));
  if (!QFile::resize(path, rf64.size() + kData)) GTEST_SKIP() << "this file system cannot hold a 5 GiB sparse file";
  layer::Device device;
  ASSERT_EQ(device.open(path), MCIERR_NONE);
  EXPECT_EQ(device.status(StatusItem::Length), kLengthMs);
  ASSERT_EQ(device.seek(kLengthMs - 50), MCIERR_NONE);
  EXPECT_EQ(device.status(StatusItem::Position), kLengthMs - 50);
  EXPECT_EQ(device.playToEnd(), Notice::Successful);
  EXPECT_EQ(device.status(StatusItem::Position), kLengthMs);
  const std::int64_t after = layer::residentBytes();
  std::fprintf(stderr, "Resident size: %lld KiB before, %lld KiB after\n", static_cast<long long>(before / 1024),
               static_cast<long long>(after / 1024));
  if (layer::kResidentSizeMeaningful) {
    EXPECT_LT(after - before, 64LL << 20);
  }
}

}  // namespace

// A plain RIFF header that declares 0xFFFFFFD0 data bytes, on an 8 GiB sparse
// file: the silence the header promises plays, from its start and near its
// end, and the file's tail past it is never read.
TEST(BadWave, HugeDeclaredDataOnASparseFilePlaysItsSilence) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sparse.wav"));
  if (!wavefix::writeHugeDeclaredSparseWave(path)) GTEST_SKIP() << "this file system cannot hold an 8 GiB sparse file";
  layer::Device device;
  ASSERT_EQ(device.open(path), MCIERR_NONE);
  EXPECT_NEAR(device.status(StatusItem::Length), wavefix::kHugeDeclaredLengthMs, 1);
  ASSERT_EQ(layer::play(device.id), MCIERR_NONE);
  EXPECT_TRUE(layer::reaches(device.id, 300));
  ASSERT_EQ(device.seek(device.status(StatusItem::Length) - 100), MCIERR_NONE);
  EXPECT_EQ(device.playToEnd(), Notice::Successful);
  EXPECT_EQ(device.status(StatusItem::Position), device.status(StatusItem::Length));
}

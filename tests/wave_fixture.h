// WAVE files made by the tests themselves, whose samples tell their position:
// 16-bit frame i holds i + 1, the low 15 bits in channel 0 and the rest in
// channel 1, so no frame is silent and any frame read back names its index.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace wavefix {

struct WaveLayout {
  std::uint16_t tag = 1;  // WAVE_FORMAT_PCM
  std::uint16_t channels = 2;
  std::uint32_t rate = 8000;
  std::uint16_t bits = 16;
  std::optional<std::uint16_t> blockAlign;      // default: channels * bits / 8
  std::optional<std::uint32_t> declaredData;    // default: the data's own size
  bool extensible = false;                      // WAVE_FORMAT_EXTENSIBLE around PCM
  std::uint32_t channelMask = 0;
  QByteArray before;  // chunks between "fmt " and "data"
  QByteArray after;   // chunks after "data"
};

inline void put16(QByteArray& out, std::uint16_t v) {
  char b[2];
  qToLittleEndian(v, b);
  out.append(b, 2);
}
inline void put32(QByteArray& out, std::uint32_t v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}

inline QByteArray chunk(const char* id, const QByteArray& body) {
  QByteArray out(id, 4);
  put32(out, static_cast<std::uint32_t>(body.size()));
  out += body;
  if (body.size() % 2) out.append('\0');  // chunks are word-aligned
  return out;
}

inline QByteArray waveBytes(const WaveLayout& layout, const QByteArray& data) {
  const std::uint16_t align = layout.blockAlign.value_or(static_cast<std::uint16_t>(layout.channels * layout.bits / 8));
  QByteArray fmt;
  put16(fmt, layout.extensible ? 0xFFFE : layout.tag);
  put16(fmt, layout.channels);
  put32(fmt, layout.rate);
  put32(fmt, layout.rate * align);
  put16(fmt, align);
  put16(fmt, layout.bits);
  if (layout.extensible) {
    put16(fmt, 22);
    put16(fmt, layout.bits);
    put32(fmt, layout.channelMask);
    put16(fmt, layout.tag);  // the sub-format GUID: the tag, then the fixed tail
    fmt.append(QByteArray::fromHex("000000001000800000aa00389b71"));
  }
  QByteArray dataChunk("data", 4);
  put32(dataChunk, layout.declaredData.value_or(static_cast<std::uint32_t>(data.size())));
  dataChunk += data;
  if (data.size() % 2) dataChunk.append('\0');
  QByteArray body("WAVE", 4);
  body += chunk("fmt ", fmt) + layout.before + dataChunk + layout.after;
  QByteArray out("RIFF", 4);
  put32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

inline std::int16_t low(std::int64_t frame) { return static_cast<std::int16_t>((frame + 1) & 0x7fff); }
inline std::int16_t high(std::int64_t frame) { return static_cast<std::int16_t>((frame + 1) >> 15); }

// 16-bit PCM whose frames tell their index; channels past the second are silent.
inline QByteArray indexedPcm16(std::int64_t frames, int channels = 2) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(frames * channels * 2));
  for (std::int64_t i = 0; i < frames; ++i) {
    put16(out, static_cast<std::uint16_t>(low(i)));
    if (channels > 1) put16(out, static_cast<std::uint16_t>(high(i)));
    for (int c = 2; c < channels; ++c) put16(out, 0);
  }
  return out;
}

// The index that a decoded frame of indexedPcm16 tells, or -1 for silence.
inline std::int64_t indexOf(const float* frame) {
  const auto lo = static_cast<std::int64_t>(std::lround(frame[0] * 32768.0f));
  const auto hi = static_cast<std::int64_t>(std::lround(frame[1] * 32768.0f));
  return lo + (hi << 15) - 1;
}

// Rates and channel counts from the absurd to the highest a WAVE may name,
// the header that once froze the window (1 Hz, 2 channels) first.
struct RateCase {
  std::uint32_t rate;
  std::uint16_t channels;
};
inline std::vector<RateCase> extremeRates() {
  std::vector<RateCase> cases{{1, 2}};
  for (std::uint32_t rate : {1u, 2u, 7u, 100u, 1000u, 8000u, 384000u, 768000u})
    for (std::uint16_t channels = 1; channels <= 8; ++channels) cases.push_back({rate, channels});
  return cases;
}
// Half a second of indexed 16-bit sound at the case's rate, at least 64 frames.
inline QByteArray extremeRateWave(const RateCase& c) {
  WaveLayout layout;
  layout.rate = c.rate;
  layout.channels = c.channels;
  return waveBytes(layout, indexedPcm16(std::max<std::int64_t>(64, c.rate / 2), c.channels));
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// 16-bit stereo at 44.1 kHz whose header declares 0xFFFFFFD0 data bytes, on
// an 8 GiB sparse file (no disk spent); false where the file system cannot.
inline bool writeHugeDeclaredSparseWave(const QString& path) {
  WaveLayout layout;
  layout.rate = 44100;
  QByteArray bytes = waveBytes(layout, {});
  bytes.chop(4);
  put32(bytes, 0xFFFFFFD0u);
  return writeFile(path, bytes) && QFile::resize(path, 8LL << 30);
}
inline constexpr std::int64_t kHugeDeclaredLengthMs = 0xFFFFFFD0LL * 1000 / (4 * 44100);

}  // namespace wavefix

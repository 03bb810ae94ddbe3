// MPEG-1 program streams as old encoders wrote them: with no timestamp on any
// packet, made from what the ffmpeg command line writes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdint>

namespace mpegfix {

// Blanks every PTS and DTS of an MPEG-1 program stream into stuffing bytes, so
// that no packet moves and no length changes. Returns how many packets had one.
inline int stripTimestamps(QByteArray& stream) {
  const auto at = [&](qsizetype i) { return static_cast<std::uint8_t>(stream[i]); };
  int stripped = 0;
  qsizetype i = 0;
  while (i + 6 <= stream.size()) {
    if (at(i) != 0 || at(i + 1) != 0 || at(i + 2) != 1) {
      ++i;
      continue;
    }
    const std::uint8_t code = at(i + 3);
    if (code == 0xB9) break;  // end code
    if (code == 0xBA) {       // pack header: 12 bytes in MPEG-1
      i += 12;
      continue;
    }
    const qsizetype length = (at(i + 4) << 8) | at(i + 5);
    if (code >= 0xC0 && code <= 0xEF) {  // audio and video packets
      qsizetype j = i + 6;
      while (j < stream.size() && at(j) == 0xFF) ++j;
      if (j < stream.size() && (at(j) >> 6) == 1) j += 2;  // buffer size
      const int fields = j < stream.size() ? at(j) >> 4 : 0;
      const qsizetype bytes = fields == 2 ? 5 : fields == 3 ? 10 : 0;
      if (bytes > 0 && j + bytes <= stream.size()) {
        for (qsizetype k = j; k < j + bytes - 1; ++k) stream[k] = char(0xFF);
        stream[j + bytes - 1] = char(0x0F);  // "no timestamps"
        ++stripped;
      }
    }
    i += 6 + length;
  }
  return stripped;
}

inline bool stripTimestamps(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return false;
  QByteArray bytes = in.readAll();
  if (stripTimestamps(bytes) == 0) return false;
  QFile out(to);
  return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

namespace ts {

inline std::uint32_t crc32(const QByteArray& bytes) {
  std::uint32_t crc = 0xffffffff;
  for (char c : bytes) {
    crc ^= static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 24;
    for (int k = 0; k < 8; ++k) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04c11db7 : crc << 1;
  }
  return crc;
}
inline void put16(QByteArray& b, int v) { b += static_cast<char>(v >> 8), b += static_cast<char>(v); }
// One section in one packet, the rest of the packet stuffed.
inline QByteArray sectionPacket(int pid, QByteArray section) {
  const std::uint32_t crc = crc32(section);
  for (int shift = 24; shift >= 0; shift -= 8) section += static_cast<char>(crc >> shift);
  QByteArray p;
  p += '\x47';
  put16(p, 0x4000 | pid);  // payload unit start
  p += '\x10';
  p += '\0';  // pointer field
  p += section;
  return p + QByteArray(188 - p.size(), '\xff');
}
inline QByteArray sectionHeader(int table, int id, int length, int number, int last) {
  QByteArray h;
  h += static_cast<char>(table);
  put16(h, 0xb000 | (length + 5 + 4));  // the rest of the header and the CRC
  put16(h, id);
  h += '\xc1';
  h += static_cast<char>(number);
  h += static_cast<char>(last);
  return h;
}
// A PMT of one program naming one stream of `type` on `pid`.
inline QByteArray onePmt(int pmtPid, int type, int pid) {
  QByteArray body;
  put16(body, 0xe000 | 0x1fff);  // no PCR
  put16(body, 0xf000);           // no program descriptors
  body += static_cast<char>(type);
  put16(body, 0xe000 | pid);
  put16(body, 0xf000);
  return sectionPacket(pmtPid, sectionHeader(0x02, 1, static_cast<int>(body.size()), 0, 0) + body);
}

}  // namespace ts

// A transport stream whose PAT lists `programs` programs, each with a PMT
// packet of its own naming one MPEG audio stream: the kind of table that made
// FFmpeg's probe take seconds. Every section's CRC is right, so it is read.
inline QByteArray manyPrograms(int programs) {
  constexpr int kPerSection = 40;  // what one packet's section holds
  const int sections = (programs + kPerSection - 1) / kPerSection;
  QByteArray out;
  for (int n = 0; n < sections; ++n) {
    QByteArray body;
    for (int i = n * kPerSection; i < std::min(programs, (n + 1) * kPerSection); ++i) {
      ts::put16(body, i + 1);
      ts::put16(body, 0xe000 | (0x20 + i));
    }
    out += ts::sectionPacket(0, ts::sectionHeader(0x00, 1, static_cast<int>(body.size()), n, sections - 1) + body);
  }
  for (int i = 0; i < programs; ++i) out += ts::onePmt(0x20 + i, 0x03, 0x1000 + i % 16);
  return out;
}

// A transport stream of one H.264 stream, `bytes` long, whose packets carry
// noise: FFmpeg looks for the picture's parameters through the whole probe,
// an open that takes a while (a few hundred milliseconds here).
inline QByteArray noisyPicture(qint64 bytes) {
  QByteArray body;
  ts::put16(body, 1);
  ts::put16(body, 0xe000 | 0x20);
  QByteArray out = ts::sectionPacket(0, ts::sectionHeader(0x00, 1, static_cast<int>(body.size()), 0, 0) + body);
  out += ts::onePmt(0x20, 0x1b, 0x100);
  out.reserve(bytes + 188);
  std::uint32_t seed = 1;
  for (int cc = 0; out.size() < bytes; ++cc) {
    QByteArray p;
    p += '\x47';
    ts::put16(p, 0x4000 | 0x100);
    p += static_cast<char>(0x10 | (cc & 15));
    // A PES header with a PTS one tick on each time, so that no length of
    // time runs out before the probe's bytes do.
    const std::int64_t pts = cc;
    p += QByteArray("\x00\x00\x01\xe0\x00\x00\x80\x80\x05", 9);
    p += static_cast<char>(0x21 | ((pts >> 29) & 0x0e));
    p += static_cast<char>(pts >> 22);
    p += static_cast<char>(0x01 | ((pts >> 14) & 0xfe));
    p += static_cast<char>(pts >> 7);
    p += static_cast<char>(0x01 | ((pts << 1) & 0xfe));
    while (p.size() < 188) {
      seed = seed * 1664525u + 1013904223u;
      p += static_cast<char>(seed >> 24);
    }
    out += p;
  }
  return out;
}

}  // namespace mpegfix

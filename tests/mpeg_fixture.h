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

// A transport stream whose PAT lists `programs` programs, each with a PMT
// packet of its own naming one MPEG audio stream: the kind of table that made
// FFmpeg's probe take seconds. Every section's CRC is right, so it is read.
inline QByteArray manyPrograms(int programs) {
  const auto crc32 = [](const QByteArray& bytes) {
    std::uint32_t crc = 0xffffffff;
    for (char c : bytes) {
      crc ^= static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 24;
      for (int k = 0; k < 8; ++k) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04c11db7 : crc << 1;
    }
    return crc;
  };
  const auto put16 = [](QByteArray& b, int v) { b += static_cast<char>(v >> 8), b += static_cast<char>(v); };
  // One section in one packet, the rest of the packet stuffed.
  const auto packet = [&](int pid, QByteArray section) {
    const std::uint32_t crc = crc32(section);
    for (int shift = 24; shift >= 0; shift -= 8) section += static_cast<char>(crc >> shift);
    QByteArray p;
    p += '\x47';
    put16(p, 0x4000 | pid);  // payload unit start
    p += '\x10';
    p += '\0';  // pointer field
    p += section;
    return p + QByteArray(188 - p.size(), '\xff');
  };
  const auto header = [&](int table, int id, int length, int number, int last) {
    QByteArray h;
    h += static_cast<char>(table);
    put16(h, 0xb000 | (length + 5 + 4));  // the rest of the header and the CRC
    put16(h, id);
    h += '\xc1';
    h += static_cast<char>(number);
    h += static_cast<char>(last);
    return h;
  };
  constexpr int kPerSection = 40;  // what one packet's section holds
  const int sections = (programs + kPerSection - 1) / kPerSection;
  QByteArray ts;
  for (int n = 0; n < sections; ++n) {
    QByteArray body;
    for (int i = n * kPerSection; i < std::min(programs, (n + 1) * kPerSection); ++i) {
      put16(body, i + 1);
      put16(body, 0xe000 | (0x20 + i));
    }
    ts += packet(0, header(0x00, 1, static_cast<int>(body.size()), n, sections - 1) + body);
  }
  for (int i = 0; i < programs; ++i) {
    QByteArray body;
    put16(body, 0xe000 | 0x1fff);  // no PCR
    put16(body, 0xf000);           // no program descriptors
    body += '\x03';               // MPEG audio
    put16(body, 0xe000 | (0x1000 + i % 16));
    put16(body, 0xf000);
    ts += packet(0x20 + i, header(0x02, i + 1, static_cast<int>(body.size()), 0, 0) + body);
  }
  return ts;
}

}  // namespace mpegfix

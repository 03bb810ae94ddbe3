// MPEG-1 program streams as old encoders wrote them: with no timestamp on any
// packet, made from what the ffmpeg command line writes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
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

}  // namespace mpegfix

// A tiny writer of MIDI files for test fixtures: tracks as raw event bytes,
// so that damaged files are as easy to write as good ones.
#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace smf {

using Bytes = std::vector<std::uint8_t>;

inline Bytes number(std::uint32_t value) {
  Bytes out{static_cast<std::uint8_t>(value & 0x7f)};
  while (value >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7f)));
  return out;
}

inline void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

inline void be(Bytes& to, std::uint32_t value, int size) {
  for (int i = size - 1; i >= 0; --i) to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void le32(Bytes& to, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void tag(Bytes& to, const char* fourcc) {
  for (int i = 0; i < 4; ++i) to.push_back(static_cast<std::uint8_t>(fourcc[i]));
}

// The body of one track chunk.
struct Track {
  Bytes bytes;
  // A delta time, then the event's bytes as they stand in the file.
  Track& at(std::uint32_t delta, std::initializer_list<int> event) {
    append(bytes, number(delta));
    for (int b : event) bytes.push_back(static_cast<std::uint8_t>(b));
    return *this;
  }
  Track& tempo(std::uint32_t delta, std::uint32_t usPerQuarter) {
    return at(delta, {0xff, 0x51, 0x03, static_cast<int>(usPerQuarter >> 16 & 0xff),
                      static_cast<int>(usPerQuarter >> 8 & 0xff), static_cast<int>(usPerQuarter & 0xff)});
  }
  Track& end(std::uint32_t delta = 0) { return at(delta, {0xff, 0x2f, 0x00}); }
  Track& raw(std::initializer_list<int> any) {
    for (int b : any) bytes.push_back(static_cast<std::uint8_t>(b));
    return *this;
  }
};

inline void chunk(Bytes& to, const char* fourcc, const Bytes& body) {
  tag(to, fourcc);
  be(to, static_cast<std::uint32_t>(body.size()), 4);
  append(to, body);
}

// A whole file; `declared` tracks in the header, all of `tracks` as chunks.
inline Bytes file(int format, int division, const std::vector<Track>& tracks, int declared = -1) {
  Bytes out;
  tag(out, "MThd");
  be(out, 6, 4);
  be(out, static_cast<std::uint32_t>(format), 2);
  be(out, static_cast<std::uint32_t>(declared < 0 ? tracks.size() : declared), 2);
  be(out, static_cast<std::uint32_t>(division), 2);
  for (const Track& t : tracks) chunk(out, "MTrk", t.bytes);
  return out;
}

// The file wrapped as RIFF RMID, after an odd-sized chunk that needs its pad byte.
inline Bytes rmid(const Bytes& smf) {
  Bytes body;
  tag(body, "RMID");
  tag(body, "LIST");
  le32(body, 3);
  append(body, {'a', 'b', 'c', 0});
  tag(body, "data");
  le32(body, static_cast<std::uint32_t>(smf.size()));
  append(body, smf);
  Bytes out;
  tag(out, "RIFF");
  le32(out, static_cast<std::uint32_t>(body.size()));
  append(out, body);
  return out;
}

inline bool save(const QString& path, const Bytes& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) &&
         f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
             static_cast<qint64>(bytes.size());
}

}  // namespace smf

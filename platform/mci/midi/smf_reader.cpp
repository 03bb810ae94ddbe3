#include "midi/smf_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace mci {
namespace {

constexpr std::int64_t kDefaultTempo = 500000;  // microseconds per quarter note: 120 beats a minute
constexpr std::int64_t kSaturated = std::numeric_limits<std::int64_t>::max();

using Bytes = std::span<const std::uint8_t>;

bool hasTag(Bytes bytes, std::size_t at, const char (&tag)[5]) {
  return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// At most four bytes, as the file format allows; false for a longer or cut-off number.
bool readNumber(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4 && p != end; ++i) {
    const std::uint8_t b = *p++;
    value = value << 7 | (b & 0x7f);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// a * b / c, exact in 128 bits and saturated: ticks times tempo can pass 2^63.
std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * static_cast<unsigned __int128>(b) /
                              static_cast<unsigned __int128>(c);
  return r > static_cast<unsigned __int128>(kSaturated) ? kSaturated : static_cast<std::int64_t>(r);
}
std::int64_t addSat(std::int64_t a, std::int64_t b) { return a > kSaturated - b ? kSaturated : a + b; }

struct TempoChange {
  std::int64_t tick = 0;
  std::int64_t usPerQuarter = kDefaultTempo;
};

// Ticks to microseconds, asked for ticks that never go down.
class Clock {
 public:
  Clock(std::uint16_t division, const std::vector<TempoChange>& tempi) : tempi_(tempi) {
    if (division & 0x8000) {
      // SMPTE: frames a second times ticks a frame; the 29 code is 29.97 drop-frame.
      const int fps = -static_cast<std::int8_t>(division >> 8);
      const int perFrame = division & 0xff;
      smpte_ = true;
      num_ = fps == 29 ? 100'000'000 : 1'000'000;
      den_ = fps == 29 ? std::int64_t{2997} * perFrame : std::int64_t{fps} * perFrame;
    } else {
      den_ = division;
    }
  }

  std::int64_t at(std::int64_t tick) {
    if (smpte_) return mulDiv(tick, num_, den_);
    while (next_ < tempi_.size() && tempi_[next_].tick <= tick) {
      segmentUs_ = addSat(segmentUs_, mulDiv(tempi_[next_].tick - segmentTick_, tempo_, den_));
      segmentTick_ = tempi_[next_].tick;
      tempo_ = tempi_[next_].usPerQuarter;
      ++next_;
    }
    return addSat(segmentUs_, mulDiv(tick - segmentTick_, tempo_, den_));
  }

 private:
  const std::vector<TempoChange>& tempi_;
  bool smpte_ = false;
  std::int64_t num_ = 0;  // SMPTE: microseconds a tick is num_ / den_
  std::int64_t den_ = 1;  // ticks a quarter note, or the SMPTE divisor
  std::size_t next_ = 0;
  std::int64_t segmentTick_ = 0;
  std::int64_t segmentUs_ = 0;
  std::int64_t tempo_ = kDefaultTempo;
};

class Parser {
 public:
  Parser(Song& song, const SmfLimits& limits) : song_(song), limits_(limits) {}

  ErrorCode parse(Bytes bytes) {
    if (bytes.size() < 14 || !hasTag(bytes, 0, "MThd")) return MCIERR_INVALID_FILE;
    const std::uint32_t headerSize = be32(bytes.data() + 4);
    if (headerSize < 6) return MCIERR_INVALID_FILE;
    const std::uint16_t format = be16(bytes.data() + 8);
    const std::uint16_t tracks = be16(bytes.data() + 10);
    const std::uint16_t division = be16(bytes.data() + 12);
    if (format > 2) return MCIERR_UNSUPPORTED_FORMAT;
    if (division & 0x8000 ? (division & 0xff) == 0 : division == 0) return MCIERR_INVALID_FILE;
    if (tracks == 0) return MCIERR_INVALID_FILE;  // every format holds at least one track

    // Chunks other than tracks are skipped, as the format asks; a chunk past the end is cut there.
    std::uint64_t pos = 8 + std::uint64_t{headerSize};
    std::int64_t endTick = 0;
    int found = 0;
    while (found < tracks && pos + 8 <= bytes.size()) {
      const std::uint64_t size = be32(bytes.data() + pos + 4);
      const std::uint64_t body = pos + 8;
      const std::uint64_t bodyEnd = std::min<std::uint64_t>(body + size, bytes.size());
      if (hasTag(bytes, pos, "MTrk")) {
        // Type 2 holds independent sequences: each one starts where the one before ended, at the default tempo.
        const std::int64_t base = format == 2 ? endTick : 0;
        if (format == 2 && found > 0) addTempo(base, kDefaultTempo);
        endTick = std::max(endTick, track(bytes.data() + body, bytes.data() + bodyEnd, base));
        if (overLimit_) return MCIERR_OUT_OF_MEMORY;
        ++found;
      }
      pos = bodyEnd;
    }
    if (found == 0) return MCIERR_INVALID_FILE;
    // A track that turned unreadable keeps what came before; a song that
    // kept nothing to play is not an empty song but a damaged one.
    if (damaged_ && song_.events.empty()) return MCIERR_INVALID_FILE;

    // Merge by tick; the sort is stable, and events went in track by track in file order.
    const auto byTick = [](const auto& a, const auto& b) { return a.time < b.time; };
    std::stable_sort(song_.events.begin(), song_.events.end(), byTick);
    std::stable_sort(tempi_.begin(), tempi_.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    Clock clock(division, tempi_);
    for (MidiEvent& e : song_.events) e.time = clock.at(e.time);
    song_.lengthUs = clock.at(endTick);
    if (song_.lengthUs > kMaxSongUs) return MCIERR_UNSUPPORTED_FORMAT;
    return MCIERR_NONE;
  }

 private:
  bool count() {
    if (++events_ > limits_.maxEvents) overLimit_ = true;
    return !overLimit_;
  }
  void addTempo(std::int64_t tick, std::int64_t usPerQuarter) {
    if (count()) tempi_.push_back({tick, usPerQuarter});
  }

  // Reads one track into song_.events with ticks in MidiEvent::time; returns the tick of its last event.
  std::int64_t track(const std::uint8_t* p, const std::uint8_t* end, std::int64_t base) {
    std::int64_t tick = base;
    std::int64_t last = base;
    std::uint8_t running = 0;  // kept across meta and sysex events, which some writers rely on
    bool resync = false;  // at a status byte found after stray data: no delta time before it
    while (p != end) {
      std::uint32_t delta = 0;
      if (!resync && (!readNumber(p, end, delta) || p == end)) return fault(last);
      resync = false;
      tick += delta;  // at most 2^28 a byte of the file: no overflow in 64 bits
      const std::uint8_t lead = *p;
      if (lead == 0xff) {
        ++p;
        if (p == end) return fault(last);
        const std::uint8_t type = *p++;
        std::uint32_t size = 0;
        if (!readNumber(p, end, size) || size > static_cast<std::uint64_t>(end - p)) return fault(last);
        last = tick;
        if (type == 0x2f) break;
        if (type == 0x51 && size >= 3) {
          const std::int64_t tempo = std::int64_t{p[0]} << 16 | std::int64_t{p[1]} << 8 | p[2];
          addTempo(tick, tempo == 0 ? kDefaultTempo : tempo);  // 0 would stop the clock
        }
        p += size;
      } else if (lead == 0xf0 || lead == 0xf7) {
        ++p;
        std::uint32_t size = 0;
        if (!readNumber(p, end, size) || size > static_cast<std::uint64_t>(end - p)) return fault(last);
        last = tick;
        // Only a whole message goes to the synth; F7 escapes and split messages are skipped.
        if (lead == 0xf0 && size >= 2 && p[size - 1] == 0xf7 && sysexBytes_ + size <= limits_.maxSysexBytes) {
          if (!count()) break;
          sysexBytes_ += size;
          MidiEvent e;
          e.time = tick;
          e.status = 0xf0;
          e.sysex = static_cast<std::uint32_t>(song_.sysex.size());
          song_.sysex.emplace_back(reinterpret_cast<const char*>(p), size - 1);
          song_.events.push_back(e);
        }
        p += size;
      } else {
        std::uint8_t status = running;
        if (lead & 0x80) {
          if (lead > 0xf0) return fault(last);  // system common and real-time bytes have no place in a file
          status = running = lead;
          ++p;
        }
        if (status == 0) {
          // Data bytes with no status before them: skipped, as readers do, to the next status byte.
          while (p != end && !(*p & 0x80)) ++p;
          resync = true;
          continue;
        }
        const int size = (status & 0xe0) == 0xc0 ? 1 : 2;  // program change and channel pressure: one
        if (end - p < size || (p[0] & 0x80) || (size == 2 && (p[1] & 0x80))) return fault(last);
        if (!count()) break;
        MidiEvent e;
        e.time = tick;
        e.status = status;
        e.data1 = p[0];
        e.data2 = size == 2 ? p[1] : 0;
        song_.events.push_back(e);
        p += size;
        last = tick;
      }
    }
    return last;
  }

  // The track turned unreadable here.
  std::int64_t fault(std::int64_t last) {
    damaged_ = true;
    return last;
  }

  Song& song_;
  const SmfLimits& limits_;
  std::vector<TempoChange> tempi_;
  std::int64_t events_ = 0;
  std::int64_t sysexBytes_ = 0;
  bool overLimit_ = false;
  bool damaged_ = false;  // a track stopped short of its end
};

ErrorCode parseMidi(Bytes bytes, Song& out, const SmfLimits& limits) {
  out = Song{};
  try {
    ErrorCode err = Parser(out, limits).parse(bytes);
    if (err) out = Song{};
    return err;
  } catch (const std::bad_alloc&) {
    out = Song{};
    return MCIERR_OUT_OF_MEMORY;
  }
}

}  // namespace

ErrorCode parseSmf(Bytes bytes, Song& out, const SmfLimits& limits) {
  if (!hasTag(bytes, 0, "RIFF")) return parseMidi(bytes, out, limits);
  out = Song{};
  if (!hasTag(bytes, 8, "RMID")) return MCIERR_INVALID_FILE;
  // The RIFF size is not trusted: the chunks are walked to the end of the file,
  // each word-aligned, and a data chunk past the end is cut there.
  std::uint64_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const std::uint64_t size = le32(bytes.data() + pos + 4);
    const std::uint64_t body = pos + 8;
    if (hasTag(bytes, pos, "data")) {
      const std::uint64_t bodyEnd = std::min<std::uint64_t>(body + size, bytes.size());
      return parseMidi(bytes.subspan(body, bodyEnd - body), out, limits);
    }
    pos = body + size + (size & 1);
  }
  return MCIERR_INVALID_FILE;
}

ErrorCode readSmf(const MediaFile& file, Song& out, const SmfLimits& limits) {
  out = Song{};
  if (file.size() > limits.maxFileBytes) return MCIERR_OUT_OF_MEMORY;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(file.size()));
  } catch (const std::bad_alloc&) {
    return MCIERR_OUT_OF_MEMORY;
  }
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const std::int64_t n = file.readAt(static_cast<std::int64_t>(filled), bytes.data() + filled,
                                       static_cast<std::int64_t>(bytes.size() - filled));
    if (n < 0) return MCIERR_FILE_NOT_READABLE;
    if (n == 0) break;  // cut short since it was opened: read what is there
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return parseSmf(bytes, out, limits);
}

}  // namespace mci

/*
 * Feeds Standard MIDI Files built in memory to the parser and compares the error, the length in
 * microseconds and the merged list of events. The bulk is one table: each Case builds its bytes
 * when its test runs and carries the expected result, and Reads treats them all alike. The cases
 * go from timing and merging, through damage that still leaves a song, to files that are refused.
 * Two tests outside the table cover the stored sysex payload and the limits on events, sysex and
 * file size.
 */
#include "midi/smf_reader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <ostream>

#include "smf_writer.h"

using mci::ErrorCode;
using smf::Track;

namespace {

// The second data byte is left out, so the table says nothing about velocities or controller
// values.
struct Seen {
  std::int64_t us;
  int status;
  int data1;
  bool operator==(const Seen&) const = default;
};
// gtest finds this through the argument's type and prints events with it when a comparison fails.
// The switch back to decimal keeps later numbers on the same stream out of hex.
std::ostream& operator<<(std::ostream& os, const Seen& e) {
  return os << "{" << e.us << "us " << std::hex << e.status << " " << std::dec << e.data1 << "}";
}

std::vector<Seen> seen(const mci::Song& song) {
  std::vector<Seen> out;
  for (const auto& e : song.events) out.push_back({e.time, e.status, e.data1});
  return out;
}

// With 500 ticks a quarter note at the default tempo, one tick is one millisecond.
constexpr int kMsTicks = 500;

// The deltas add up to tempo changes at ticks 0, 96 and 288. The notes at ticks 96, 192 and 288
// come out at 500, 750 and 1000 ms, and the end at tick 384 makes the length 2000 ms.
smf::Bytes withTempoChanges() {
  // 96 ticks a quarter: 500 ms at 120 bpm, then 250 ms at 240 bpm twice, then 1 s at 60 bpm.
  return smf::file(1, 96,
                   {Track().tempo(0, 500000).tempo(96, 250000).tempo(192, 1000000).end(),
                    Track().at(96, {0x90, 60, 1}).at(96, {0x80, 60, 0}).at(96, {0x90, 62, 1}).end(96)});
}

// Gives just the header chunk of a type 1 file: type, track count and division, two bytes each,
// big-endian. The cases append their own chunks, so these can be unknown or damaged.
smf::Bytes header(int tracks) {
  smf::Bytes out;
  smf::tag(out, "MThd");
  smf::be(out, 6, 4);
  smf::be(out, 1, 2);
  smf::be(out, static_cast<std::uint32_t>(tracks), 2);
  smf::be(out, kMsTicks, 2);
  return out;
}

struct Case {
  const char* name;
  std::function<smf::Bytes()> make;
  ErrorCode error;
  std::int64_t lengthUs;
  std::vector<Seen> events;
};

class Reader : public ::testing::TestWithParam<Case> {};

TEST_P(Reader, Reads) {
  const Case& c = GetParam();
  mci::Song song;
  ASSERT_EQ(mci::parseSmf(c.make(), song), c.error);
  // Checked after an expected error too: a refused file has to leave the song without length or
  // events.
  EXPECT_EQ(song.lengthUs, c.lengthUs);
  EXPECT_EQ(seen(song), c.events);
}

// In the two Smpte cases the high byte of the division is a negative frame rate. 0xe7 is -25, and
// 25 * 40 makes 1000 ticks a second, so 500 ticks are 500000 us whatever the tempo event says.
// 0xe3 is -29, which stands for 29.97 frames a second; times 100 that is 2997 ticks a second.
const Case kCases[] = {
    {"Type0RunningStatus",
     [] {
       // {62, 100} has no status byte and takes over 0x90 from the event before; {62, 0} takes
       // over 0x80 in the same way.
       return smf::file(0, kMsTicks,
                        {Track().at(0, {0x90, 60, 100}).at(10, {62, 100}).at(10, {0x80, 60, 0}).at(0, {62, 0}).end(5)});
     },
     mci::MCIERR_NONE, 25000, {{0, 0x90, 60}, {10000, 0x90, 62}, {20000, 0x80, 60}, {20000, 0x80, 62}}},
    {"Type1MergedByTickThenTrack",
     [] {
       // At tick 10 both tracks have a note, and the first track's goes first. The second track
       // ends at tick 30 and the first at 10, so the longer one sets the length.
       return smf::file(1, kMsTicks,
                        {Track().at(0, {0xc0, 1}).at(10, {0x90, 60, 1}).end(),
                         Track().at(0, {0xc1, 2}).at(5, {0x91, 61, 1}).at(5, {0x91, 62, 1}).end(20)});
     },
     mci::MCIERR_NONE, 30000, {{0, 0xc0, 1}, {0, 0xc1, 2}, {5000, 0x91, 61}, {10000, 0x90, 60}, {10000, 0x91, 62}}},
    {"ManyAtOneTickKeepTrackThenFileOrder",
     [] {
       std::vector<Track> tracks(3);
       // 60 events share tick 0. The status tells the track and the controller number the place in
       // it, so a sort that is not stable would show.
       for (int t = 0; t < 3; ++t)
         for (int i = 0; i < 20; ++i) tracks[static_cast<std::size_t>(t)].at(0, {0xb0 | t, i, 0});
       return smf::file(1, kMsTicks, tracks);
     },
     mci::MCIERR_NONE, 0,
     [] {
       std::vector<Seen> v;
       for (int t = 0; t < 3; ++t)
         for (int i = 0; i < 20; ++i) v.push_back({0, 0xb0 | t, i});
       return v;
     }()},
    {"TempoMapFromOneTrackTimesAnother", withTempoChanges, mci::MCIERR_NONE, 2000000,
     {{500000, 0x90, 60}, {750000, 0x80, 60}, {1000000, 0x90, 62}}},
    {"RmidUnwrapped", [] { return smf::rmid(withTempoChanges()); }, mci::MCIERR_NONE, 2000000,
     {{500000, 0x90, 60}, {750000, 0x80, 60}, {1000000, 0x90, 62}}},
    {"Smpte25fps40PerFrame",
     [] { return smf::file(0, 0xe7 << 8 | 40, {Track().tempo(0, 100).at(500, {0x90, 60, 1}).end(500)}); },
     mci::MCIERR_NONE, 1000000, {{500000, 0x90, 60}}},
    {"Smpte2997DropFrame", [] { return smf::file(0, 0xe3 << 8 | 100, {Track().at(2997, {0x90, 60, 1}).end()}); },
     mci::MCIERR_NONE, 1000000, {{1000000, 0x90, 60}}},
    {"HugeDeltasPast2To31Ticks",
     [] {
       // 0x0fffffff is the largest delta that four bytes can hold. Nine of them make 2415919095
       // ticks, more than a signed 32-bit count can take.
       Track t;
       t.tempo(0, 1);  // one tick a microsecond with one tick a quarter
       for (int i = 0; i < 9; ++i) t.at(0x0fffffff, {0xb0, 7, i});
       return smf::file(0, 1, {t.end()});
     },
     mci::MCIERR_NONE, 9 * std::int64_t{0x0fffffff},
     [] {
       std::vector<Seen> v;
       for (int i = 1; i <= 9; ++i) v.push_back({i * std::int64_t{0x0fffffff}, 0xb0, 7});
       return v;
     }()},
    {"TooLongForPositions",
     [] { return smf::file(0, 1, {Track().tempo(0, 0xffffff).at(0x0fffffff, {0x90, 60, 1}).end()}); },
     mci::MCIERR_UNSUPPORTED_FORMAT, 0, {}},
    {"TempoZeroIsTheDefault", [] { return smf::file(0, kMsTicks, {Track().tempo(0, 0).at(10, {0x90, 60, 1}).end()}); },
     mci::MCIERR_NONE, 10000, {{10000, 0x90, 60}}},
    {"Type2TracksOneAfterAnother",
     [] {
       // The first track runs at 2 ms a tick: its note falls at 20 ms and its end at 40 ms. The
       // second starts there at the default tempo, not the first one's, so its note is at 45 ms
       // and its end at 50 ms.
       return smf::file(2, kMsTicks,
                        {Track().tempo(0, 1000000).at(10, {0x90, 60, 1}).end(10),
                         Track().at(5, {0x91, 61, 1}).end(5)});
     },
     mci::MCIERR_NONE, 50000, {{20000, 0x90, 60}, {45000, 0x91, 61}}},
    {"SysexWholeMessagesOnly",
     [] {
       // The first message ends in 0xf7 and is kept. The 0xf7 packet and the message whose last
       // byte is not 0xf7 leave no event, and the note after them is still read in its right
       // place.
       return smf::file(0, kMsTicks,
                        {Track()
                             .at(0, {0xf0, 0x05, 0x7e, 0x7f, 0x09, 0x01, 0xf7})
                             .at(0, {0xf7, 0x02, 0x01, 0x02})
                             .at(0, {0xf0, 0x02, 0x43, 0x12})
                             .at(1, {0x90, 60, 1})
                             .end()});
     },
     mci::MCIERR_NONE, 1000, {{0, 0xf0, 0}, {1000, 0x90, 60}}},
    {"RunningStatusKeptAcrossMeta",
     [] {
       // The text event between the notes does not clear the running status, so {61, 1} is still a
       // note-on.
       return smf::file(0, kMsTicks, {Track().at(0, {0x90, 60, 1}).at(0, {0xff, 0x01, 0x01, 'x'}).at(2, {61, 1}).end()});
     },
     mci::MCIERR_NONE, 2000, {{0, 0x90, 60}, {2000, 0x90, 61}}},
    {"UnknownChunkSkipped",
     [] {
       // The one declared track is the MTrk chunk; the chunk before it is passed over by its size
       // and does not count as a track.
       smf::Bytes b = header(1);
       smf::chunk(b, "XFIH", {1, 2, 3});
       smf::chunk(b, "MTrk", Track().at(3, {0x90, 60, 1}).end().bytes);
       return b;
     },
     mci::MCIERR_NONE, 3000, {{3000, 0x90, 60}}},
    {"OnlyEndOfTrack", [] { return smf::file(0, kMsTicks, {Track().end()}); }, mci::MCIERR_NONE, 0, {}},


    // Damaged tracks end where they turn unreadable.
    {"TrackLengthPastTheEndIsCut",
     [] {
       // The track claims 1000 bytes but the file ends after two events. Both are kept, and the
       // last one gives the length.
       smf::Bytes b = header(1);
       smf::tag(b, "MTrk");
       smf::be(b, 1000, 4);
       smf::append(b, Track().at(0, {0x90, 60, 1}).at(7, {0x80, 60, 0}).bytes);
       return b;
     },
     mci::MCIERR_NONE, 7000, {{0, 0x90, 60}, {7000, 0x80, 60}}},
    {"MissingEndOfTrackEndsAtLastEvent",
     [] { return smf::file(0, kMsTicks, {Track().at(0, {0x90, 60, 1}).at(4, {0x80, 60, 0})}); }, mci::MCIERR_NONE,
     4000, {{0, 0x90, 60}, {4000, 0x80, 60}}},
    {"NumberOverFourBytesEndsTrack",
     [] {
       // Four bytes in a row with the top bit set make a delta longer than four bytes. Reading
       // stops there, so the note-off behind it is lost and the length stays 0.
       return smf::file(0, kMsTicks,
                        {Track().at(0, {0x90, 60, 1}).raw({0x81, 0x81, 0x81, 0x81, 0x01, 0x80, 60, 0}).end()});
     },
     mci::MCIERR_NONE, 0, {{0, 0x90, 60}}},
    {"DataWithoutStatusSkippedToTheNextStatusByte",
     [] {
       // With no status to go with 60, the reader skips to the next byte that is one, 0x90. The
       // delta of 2 is skipped on the way, so note 62 lands at 0 and the end, 9 ticks on, makes 9
       // ms.
       return smf::file(1, kMsTicks,
                        {Track().at(0, {60, 1}).at(2, {0x90, 62, 1}).end(9), Track().at(3, {0x91, 61, 1}).end()});
     },
     mci::MCIERR_NONE, 9000, {{0, 0x90, 62}, {3000, 0x91, 61}}},
    {"StatusByteAsDataEndsTrack",
     [] { return smf::file(0, kMsTicks, {Track().at(0, {0x90, 60, 1}).at(1, {0x90, 0x90, 1}).end(5)}); },
     mci::MCIERR_NONE, 0, {{0, 0x90, 60}}},
    {"MessageCutShortAtTheEnd", [] { return smf::file(0, kMsTicks, {Track().at(0, {0x90, 60, 1}).at(2, {0x90, 61})}); },
     mci::MCIERR_NONE, 0, {{0, 0x90, 60}}},
    {"SysexWithoutEnd",
     [] { return smf::file(0, kMsTicks, {Track().at(0, {0x90, 60, 1}).at(1, {0xf0, 0x7f, 0x01, 0x02})}); },
     mci::MCIERR_NONE, 0, {{0, 0x90, 60}}},

    // Refused files.
    {"NotMidi", [] { return smf::Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '\n'}; },
     mci::MCIERR_INVALID_FILE, 0, {}},
    {"HeaderCutShort", [] { return smf::Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}; }, mci::MCIERR_INVALID_FILE, 0,
     {}},
    {"HeaderSizeUnderSix",
     [] {
       smf::Bytes b = smf::file(0, kMsTicks, {Track().end()});
       // Byte 7 is the low byte of the header's big-endian size, which drops from 6 to 4.
       b[7] = 4;
       return b;
     },
     mci::MCIERR_INVALID_FILE, 0, {}},
    {"Type3", [] { return smf::file(3, kMsTicks, {Track().end()}); }, mci::MCIERR_UNSUPPORTED_FORMAT, 0, {}},
    {"DivisionZero", [] { return smf::file(0, 0, {Track().end()}); }, mci::MCIERR_INVALID_FILE, 0, {}},
    {"ZeroTracks", [] { return smf::file(1, kMsTicks, {}); }, mci::MCIERR_INVALID_FILE, 0, {}},
    {"DamageBeforeAnyEvent",
     [] { return smf::file(0, kMsTicks, {Track().raw({0x81, 0x80, 0x80, 0x80, 0x00}).at(0, {0x90, 60, 1}).end()}); },
     mci::MCIERR_INVALID_FILE, 0, {}},
    {"DeclaredTracksMissing", [] { return smf::file(1, kMsTicks, {}, 2); }, mci::MCIERR_INVALID_FILE, 0, {}},
    {"RiffButNotRmid",
     [] {
       smf::Bytes b = smf::rmid(smf::file(0, kMsTicks, {Track().end()}));
       // The form type follows the RIFF tag and its size, 4 bytes each, hence offset 8.
       std::copy_n("WAVE", 4, b.begin() + 8);
       return b;
     },
     mci::MCIERR_INVALID_FILE, 0, {}},
    {"RmidWithoutData",
     [] {
       smf::Bytes b = smf::rmid(smf::file(0, kMsTicks, {Track().end()}));
       b.resize(12 + 8 + 4);  // up to and with the LIST chunk
       return b;
     },
     mci::MCIERR_INVALID_FILE, 0, {}},
    {"RmidDataPastTheEndIsCut",
     [] {
       smf::Bytes b = smf::rmid(smf::file(0, kMsTicks, {Track().at(6, {0x90, 60, 1})}));
       // The data chunk starts at 24, after the 12-byte RIFF header and a LIST chunk of 12. Its
       // size at 28 is little-endian, so setting bytes 28 and 30 claims at least 0x100ff bytes,
       // far past the end of the file.
       b[12 + 12 + 4] = 0xff;  // the data chunk's size, low byte
       b[12 + 12 + 6] = 0x01;
       return b;
     },
     mci::MCIERR_NONE, 6000, {{6000, 0x90, 60}}},
};

// The table's names become part of the test names. gtest takes letters, digits and underscores
// there and no duplicates, so a new case has to keep to that.
INSTANTIATE_TEST_SUITE_P(Files, Reader, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, SysexPayloadWithoutFramingBytes) {
  mci::Song song;
  ASSERT_EQ(mci::parseSmf(smf::file(0, kMsTicks, {Track().at(0, {0xf0, 0x05, 0x7e, 0x7f, 0x09, 0x01, 0xf7}).end()}),
                          song),
            mci::MCIERR_NONE);
  ASSERT_EQ(song.sysex.size(), 1u);
  // An event holds an index into song.sysex, not the bytes. The stored text lacks the leading
  // 0xf0, the length byte and the closing 0xf7.
  EXPECT_EQ(song.sysex[song.events.at(0).sysex], std::string("\x7e\x7f\x09\x01"));
}

TEST(Reader, LimitsBoundMemory) {
  const smf::Bytes four =
      smf::file(0, kMsTicks,
                {Track().at(0, {0xf0, 0x03, 0x7e, 0x01, 0xf7}).at(0, {0x90, 60, 1}).tempo(1, 400000).at(1, {0x80, 60, 0})
                     .end()});
  mci::Song song;
  mci::SmfLimits limits;
  // The file needs a budget of 4, although 3 events end up in the song: the tempo change is not
  // among them.
  limits.maxEvents = 3;
  EXPECT_EQ(mci::parseSmf(four, song, limits), mci::MCIERR_OUT_OF_MEMORY);
  EXPECT_TRUE(song.events.empty());
  limits.maxEvents = 4;
  EXPECT_EQ(mci::parseSmf(four, song, limits), mci::MCIERR_NONE);
  // Sysex over its budget is dropped, the song still plays.
  limits.maxSysexBytes = 2;
  ASSERT_EQ(mci::parseSmf(four, song, limits), mci::MCIERR_NONE);
  EXPECT_EQ(song.events.size(), 2u);
  EXPECT_TRUE(song.sysex.empty());

  QTemporaryDir dir;
  const QString path = dir.filePath("four.mid");
  ASSERT_TRUE(smf::save(path, four));
  mci::MediaFile file;
  ASSERT_EQ(mci::MediaFile::open(path.toStdString(), file), mci::MCIERR_NONE);
  EXPECT_EQ(mci::readSmf(file, song), mci::MCIERR_NONE);
  EXPECT_EQ(song.events.size(), 3u);
  // Back to the defaults, so that the file size is the one limit in play; one byte under the real
  // size is the closest value that must fail.
  limits = {};
  limits.maxFileBytes = file.size() - 1;
  EXPECT_EQ(mci::readSmf(file, song, limits), mci::MCIERR_OUT_OF_MEMORY);
}

}  // namespace

/*
 * Checks MIDI playback through FluidSynth at three depths: finding and caching a loaded synth,
 * reading a song's samples from a source, and driving the device by commands. A synth is taken
 * with acquireSynth, then either moved into a source or given back with releaseSynth. That cache
 * is shared by the whole process, so some tests compare pointers to see that a synth comes back
 * and is silent. The source tests pull frames themselves and do not depend on the clock. The
 * device tests run in real time and listen to the null output through Tap.
 */
#include "devices/sequencer_device.h"
#include "midi/sequencer_source.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "audio/output/audio_output.h"
#include "layer_device.h"
#include "mci.h"
#include "smf_writer.h"
#include "midi/soundfont.h"

using smf::Track;

namespace {

constexpr int kRate = mci::Synth::kRate;
constexpr int kMsTicks = 500;  // one tick a millisecond at the default tempo
// A stretch whose peak stays below this counts as silent. It is a fifth of kSounding, so a sample
// between the two levels proves neither silence nor a note.
constexpr float kInaudible = 1e-5f;
constexpr float kSounding = 5e-5f;

// Rounds down to a whole frame. The multiplication comes first because ms / 1000 would turn any
// time under a second into frame 0.
constexpr std::int64_t frameAt(std::int64_t ms) { return ms * kRate / 1000; }

mci::Song songOf(const smf::Bytes& bytes) {
  mci::Song song;
  EXPECT_EQ(mci::parseSmf(bytes, song), mci::MCIERR_NONE);
  return song;
}

// ASSERT cannot be used in a function that returns a value, so without a usable SoundFont the test
// is marked failed and the caller gets null.
std::unique_ptr<mci::Synth> takeSynth() {
  std::unique_ptr<mci::Synth> synth;
  EXPECT_EQ(mci::acquireSynth(synth), mci::MCIERR_NONE) << "a General MIDI SoundFont must be installed";
  return synth;
}

// Samples are interleaved stereo, two floats a frame. The loop ends at the first read that yields
// nothing and the buffer is then trimmed, so size() / 2 is the number of frames the source really
// gave.
std::vector<float> readFrames(mci::PcmSource& source, std::int64_t frames) {
  std::vector<float> out(static_cast<std::size_t>(frames) * 2);
  std::int64_t done = 0;
  while (done < frames) {
    const std::int64_t n = source.read(out.data() + done * 2, std::min<std::int64_t>(1024, frames - done));
    if (n <= 0) break;
    done += n;
  }
  out.resize(static_cast<std::size_t>(done) * 2);
  return out;
}

// Takes a range in frames and looks at both channels. The end is clamped to the buffer, and an
// empty range gives 0, which passes any check for silence.
float peak(const std::vector<float>& s, std::int64_t from, std::int64_t to) {
  float m = 0;
  for (std::int64_t i = from * 2; i < std::min<std::int64_t>(to * 2, static_cast<std::int64_t>(s.size())); ++i)
    m = std::max(m, std::abs(s[static_cast<std::size_t>(i)]));
  return m;
}

// Gives a frame, not a sample index: a hit in sample 7, the right channel, is frame 3. The result
// is -1 when nothing passes the level.
std::int64_t firstAbove(const std::vector<float>& s, float level) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > level) return static_cast<std::int64_t>(i / 2);
  return -1;
}

// --- SoundFont lookup and cache ---------------------------------------------

TEST(SoundFont, SettingFirstThenDebianPlaces) {
  const char* before = std::getenv("MMPLAY_SOUNDFONT");
  // Copied before setenv, which may invalidate the pointer getenv returned. The environment
  // belongs to the whole process, so the old value is put back at the end.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("MMPLAY_SOUNDFONT", "chosen.sf2", 1);
  const std::vector<std::string> expected{"chosen.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                                          "/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
  EXPECT_EQ(mci::soundFontCandidates(), expected);
  ::unsetenv("MMPLAY_SOUNDFONT");
  // With the variable unset, the same list has to come back without its first entry.
  EXPECT_EQ(mci::soundFontCandidates(), std::vector<std::string>(expected.begin() + 1, expected.end()));
  if (saved) ::setenv("MMPLAY_SOUNDFONT", saved->c_str(), 1);
}

TEST(SoundFont, NothingLoadableIsNoSoundFont) {
  QTemporaryDir dir;
  ASSERT_TRUE(smf::save(dir.filePath("text.sf2"), {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}));
  // A RIFF header with the SoundFont form type and a size of 4, which covers just that type: right
  // at first sight, but with no chunks inside.
  ASSERT_TRUE(smf::save(dir.filePath("riff.sf2"), {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'}));
  std::unique_ptr<mci::Synth> synth;
  // Each candidate fails in its own way: no file, plain text, an empty container, a directory. The
  // error is due once the whole list is used up.
  EXPECT_EQ(mci::acquireSynth({dir.filePath("missing.sf2").toStdString(), dir.filePath("text.sf2").toStdString(),
                               dir.filePath("riff.sf2").toStdString(), dir.path().toStdString()},
                              synth),
            mci::MCIERR_NO_SOUNDFONT);
  EXPECT_FALSE(synth);
}

TEST(SoundFont, LoadedOnceAndHandedOnSilenced) {
  auto first = takeSynth();
  ASSERT_TRUE(first);
  auto second = takeSynth();  // while the first is out, another synth of its own
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  // Kept for comparing addresses after the ownership has moved on.
  mci::Synth* kept = first.get();
  fluid_synth_noteon(kept->handle(), 0, 60, 127);
  std::vector<float> buffer(2 * 4096);
  kept->render(buffer.data(), 4096);
  ASSERT_GT(peak(buffer, 0, 4096), 0.01f);
  // The order matters: the first synth goes back last and is the one expected from the next
  // acquire. Its note got no note-off, so it is still sounding when it is released.
  mci::releaseSynth(std::move(second));
  mci::releaseSynth(std::move(first));

  auto again = takeSynth();
  EXPECT_EQ(again.get(), kept);
  EXPECT_EQ(fluid_synth_get_active_voice_count(again->handle()), 0);
  // No active voices does not yet mean silence, as reverb and chorus can ring on, so the output is
  // measured too.
  again->render(buffer.data(), 4096);
  EXPECT_LT(peak(buffer, 0, 4096), kInaudible);
  mci::releaseSynth(std::move(again));
}

// --- The source, read frame by frame -----------------------------------------

// Notes at 100-200 ms and 400-600 ms on channel 0, with a lead whose attack
// passes kSounding on its second frame.
mci::Song twoNotes() {
  return songOf(smf::file(0, kMsTicks,
                          {Track()
                               .at(0, {0xc0, 80})
                               .at(100, {0x90, 60, 127})
                               .at(100, {0x80, 60, 0})
                               .at(200, {0x90, 64, 127})
                               .at(200, {0x80, 64, 0})
                               .end(100)}));
}

TEST(SequencerSource, SeekResumesAtTheFirstEventAtOrAfterTheTarget) {
  auto synth = takeSynth();
  // Fetched before the move below, which leaves synth null.
  fluid_synth_t* handle = synth->handle();
  auto source = mci::makeSequencerSource(twoNotes(), std::move(synth));
  ASSERT_EQ(source->lengthFrames(), frameAt(700));
  struct Row {
    std::int64_t target;
    std::int64_t sound;  // the onset of the first note at or after the target
  };
  // FluidSynth renders in blocks of 64 frames, and 10000 is 156 * 64 + 16, inside a block. The
  // seek must be exact to the frame there as well.
  const Row rows[] = {
      {0, frameAt(100)},
      {frameAt(100), frameAt(100)},       // on the onset itself
      {frameAt(100) + 1, frameAt(400)},   // one frame into the first note: it does not start
      {10000, frameAt(400)},              // off the synth's block grid
      {frameAt(400) - 1, frameAt(400)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    // Whatever sounded before the seek must not be heard after it.
    source->seekFrame(frameAt(400));
    ASSERT_GT(peak(readFrames(*source, 4096), 0, 4096), 0.01f);

    ASSERT_TRUE(source->seekFrame(row.target));
    EXPECT_EQ(fluid_synth_get_active_voice_count(handle), 0);
    // Reads the silence up to the onset and 256 frames more, room for the attack to show.
    const std::vector<float> heard = readFrames(*source, row.sound - row.target + 256);
    EXPECT_LT(peak(heard, 0, row.sound - row.target), kInaudible);
    // If nothing sounds, firstAbove gives -1, the onset lands before row.sound and the next check
    // fails.
    const std::int64_t onset = firstAbove(heard, kSounding) + row.target;
    EXPECT_GE(onset, row.sound);
    EXPECT_LT(onset, row.sound + 4);  // the attack's first frames rise from zero
  }
}

TEST(SequencerSource, ReadsToTheLengthThenEnds) {
  auto source = mci::makeSequencerSource(twoNotes(), takeSynth());
  // 10 ms of the 700 are left, far fewer frames than the 10000 asked for, so the size shows where
  // the source cut the reading off.
  source->seekFrame(frameAt(690));
  EXPECT_EQ(readFrames(*source, 10000).size(), static_cast<std::size_t>(frameAt(700) - frameAt(690)) * 2);
  std::vector<float> more(64);
  // The end lasts: a further read gives 0 again and does not start over.
  EXPECT_EQ(source->read(more.data(), 32), 0);
}

// Every channel's state as the synth holds it.
std::vector<int> channelState(fluid_synth_t* synth) {
  // Each channel adds 132 entries: 128 controllers, then bend, bend range, bank and program. A
  // difference at index 271 is 2 * 132 + 7, controller 7 of channel 2. A query that fails leaves
  // its -1.
  std::vector<int> state;
  for (int channel = 0; channel < 16; ++channel) {
    for (int c = 0; c < 128; ++c) {
      int value = -1;
      fluid_synth_get_cc(synth, channel, c, &value);
      state.push_back(value);
    }
    int bend = -1, range = -1, font = -1, bank = -1, preset = -1;
    fluid_synth_get_pitch_bend(synth, channel, &bend);
    fluid_synth_get_pitch_wheel_sens(synth, channel, &range);
    fluid_synth_get_program(synth, channel, &font, &bank, &preset);
    // The font id is fetched because the call fills in all three values, but it is not part of the
    // compared state.
    state.insert(state.end(), {bend, range, bank, preset});
  }
  return state;
}

// Records the state after playing to 25 ms, plays on, then seeks back and wants the same state
// again. The nearest events lie at 10 and 30 ms, so the result does not hang on how an event right
// at the target is treated.
TEST(SequencerSource, SeekRestoresChannelStateAsPlayingThereWould) {
  Track bends;
  bends.at(2, {0xe3, 0, 64});
  // All the bends fall on tick 2 and the last one has to win: i = 99 gives the bytes 99 and 64 +
  // 24 = 88, a bend of 88 * 128 + 99 = 11363.
  for (int i = 1; i < 100; ++i) bends.at(0, {0xe3, i, 64 + i / 4});
  const std::vector<Track> controllers{
      // A held note, pitch bend range by parameter number with a plain controller in between.
      Track().at(3, {0x90, 60, 100}).at(0, {0xb0, 101, 0}).at(0, {0xb0, 100, 0}).at(0, {0xb0, 7, 80})
          .at(0, {0xb0, 6, 7}).at(0, {0xb0, 101, 127}).at(0, {0xb0, 100, 127}).at(60, {0x80, 60, 0}).end(),
      // Bank select after the program change: the program keeps its bank.
      Track().at(2, {0xb1, 0, 0}).at(0, {0xc1, 5}).at(0, {0xb1, 0, 1}).at(0, {0xb1, 10, 20}).end(),
      // Reset all controllers between two values, with a sustain and an expression before it.
      Track().at(2, {0xb2, 7, 50}).at(0, {0xb2, 64, 127}).at(0, {0xb2, 11, 30}).at(0, {0xe2, 0, 100})
          .at(3, {0xb2, 121, 0}).at(5, {0xb2, 7, 60}).end(),
      bends.end(),
      // After the target: must not be applied.
      Track().at(30, {0xb0, 7, 1}).at(0, {0xc0, 90}).at(0, {0xe0, 0, 0}).at(0, {0xc4, 90}).end(20),
  };
  // The reset added here falls on tick 1, before the first events of the other tracks at ticks 2,
  // 3 and 30. The volume and bend range checked at the end therefore hold in both runs.
  std::vector<Track> sysex = controllers;
  // A reset to General MIDI by system exclusive between two programs and after a volume.
  sysex.push_back(Track().at(0, {0xc4, 40}).at(0, {0xb5, 7, 10}).at(1, {0xf0, 0x05, 0x7e, 0x7f, 0x09, 0x01, 0xf7})
                      .at(1, {0xc4, 30}).at(0, {0xb4, 91, 0}).end());

  for (const auto& [name, tracks] : {std::pair{"controllers", controllers}, std::pair{"sysex", sysex}}) {
    SCOPED_TRACE(name);
    auto synth = takeSynth();
    fluid_synth_t* handle = synth->handle();
    auto source = mci::makeSequencerSource(songOf(smf::file(1, kMsTicks, tracks)), std::move(synth));
    const std::int64_t target = frameAt(25);

    ASSERT_TRUE(source->seekFrame(0));
    readFrames(*source, target);
    const std::vector<int> played = channelState(handle);
    ASSERT_GT(fluid_synth_get_active_voice_count(handle), 0);  // the held note

    // Runs to 45 ms, past the changes at 30 ms that the seek must undo. The note on channel 0
    // lasts from 3 to 63 ms, so it is still held when the seek comes.
    readFrames(*source, frameAt(20));  // the later events too
    ASSERT_TRUE(source->seekFrame(target));
    EXPECT_EQ(channelState(handle), played);
    EXPECT_EQ(fluid_synth_get_active_voice_count(handle), 0);  // no note starts half-way
    // A source that ignored the events both times would also give equal states, so two values are
    // pinned. 60 is the volume set at 10 ms, after the controller reset at 5 ms. 7 is the data
    // entry made while parameter 0 was selected.
    int volume = -1, range = -1;
    fluid_synth_get_cc(handle, 2, 7, &volume);
    fluid_synth_get_pitch_wheel_sens(handle, 0, &range);
    EXPECT_EQ(volume, 60);
    EXPECT_EQ(range, 7);
  }
}

// --- The device, through the command layer ----------------------------------

class Sequencer : public layer::DeviceTest {
 protected:
  // Writes the song into the fixture's own directory and opens it by path. The file stays until
  // the fixture is destroyed.
  mci::DeviceId open(const QString& name, const smf::Bytes& bytes) {
    const QString path = dir_.filePath(name);
    EXPECT_TRUE(smf::save(path, bytes));
    return openAs(path, "sequencer");
  }

  QTemporaryDir dir_;
};

TEST_F(Sequencer, LengthInMillisecondsFromTheTempoMap) {
  // A quarter note at 120 bpm, then one of 1501 ms: a length that rounding through frames would make 2000.
  const smf::Bytes song =
      smf::file(1, 96, {Track().tempo(0, 500000).tempo(96, 1501000).end(), Track().at(0, {0x90, 60, 1}).end(192)});
  // The first 96 ticks take 500 ms and the next 96 take 1501 ms, 2001 ms together. The RIFF
  // wrapping must not change any answer.
  for (const auto& [name, bytes] : {std::pair{"tempo.mid", song}, std::pair{"tempo.rmi", smf::rmid(song)}}) {
    SCOPED_TRACE(name);
    const mci::DeviceId id = open(name, bytes);
    EXPECT_EQ(layer::status(id, mci::StatusItem::Length), 2001);
    EXPECT_EQ(layer::status(id, mci::StatusItem::Position), 0);
    EXPECT_EQ(layer::status(id, mci::StatusItem::Mode), static_cast<std::int64_t>(mci::Mode::Stopped));
    for (auto [capability, can] : {std::pair{mci::Capability::CanPlay, 1}, std::pair{mci::Capability::CanStep, 0},
                                   std::pair{mci::Capability::CanRecord, 0}, std::pair{mci::Capability::CanEject, 0},
                                   std::pair{mci::Capability::HasVideo, 0}}) {
      mci::Params p;
      p.capability = capability;
      ASSERT_EQ(mci::sendCommand(id, mci::Command::MCI_GETDEVCAPS, p), mci::MCIERR_NONE);
      EXPECT_EQ(p.result, can);
    }
    close(id);
  }
}

TEST_F(Sequencer, DamagedFileIsRefused) {
  const QString path = dir_.filePath("damaged.mid");
  // The header promises 6 bytes of content and the file ends after one.
  ASSERT_TRUE(smf::save(path, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0}));
  mci::Params p;
  p.element = path.toStdString();
  EXPECT_EQ(mci::sendCommand(0, mci::Command::MCI_OPEN, p), mci::MCIERR_INVALID_FILE);
  EXPECT_EQ(p.device, 0u);
}

TEST_F(Sequencer, PlaysAtRealPaceAndEndsAtItsLength) {
  const mci::DeviceId id =
      open("pace.mid", smf::file(0, kMsTicks, {Track().at(0, {0x90, 60, 100}).at(1400, {0x80, 60, 0}).end(100)}));
  // Declared before the command because the callback keeps a reference to it.
  std::vector<mci::Notice> notices;
  mci::Params play;
  play.notify = [&](mci::Notice n) { notices.push_back(n); };
  ASSERT_EQ(mci::sendCommand(id, mci::Command::MCI_PLAY, play), mci::MCIERR_NONE);

  QElapsedTimer clock;
  clock.start();
  std::int64_t last = 0;
  bool monotonic = true;
  // Polls the position for up to 5 s and updates last and monotonic on the way, so the caller
  // reads the position actually seen, which may be past ms.
  const auto reach = [&](std::int64_t ms) {
    return QTest::qWaitFor(
        [&] {
          const std::int64_t now = layer::status(id, mci::StatusItem::Position);
          monotonic = monotonic && now >= last;
          last = now;
          return now >= ms;
        },
        5000);
  };
  ASSERT_TRUE(reach(200));
  // Measuring starts well into playback, so the time the output needs to get going does not count.
  // 700 ms of song in 700 ms of clock time is a rate of 1; the bounds allow from a quarter slower
  // to a third faster.
  const std::int64_t p1 = last, t1 = clock.elapsed();
  ASSERT_TRUE(reach(900));
  const std::int64_t p2 = last, t2 = clock.elapsed();
  const double rate = static_cast<double>(p2 - p1) / static_cast<double>(t2 - t1);
  EXPECT_GT(rate, 0.75);
  EXPECT_LT(rate, 1.33);

  ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, 5000));
  // Exactly one notice is expected, and the position then rests at the length and does not return
  // to 0.
  EXPECT_EQ(notices, std::vector<mci::Notice>{mci::Notice::Successful});
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(layer::status(id, mci::StatusItem::Position), 1500);
  EXPECT_EQ(layer::status(id, mci::StatusItem::Length), 1500);
  EXPECT_EQ(layer::status(id, mci::StatusItem::Mode), static_cast<std::int64_t>(mci::Mode::Stopped));
}

// What the null output is given, from the output's thread.
class Tap {
 public:
  // The callback holds this, so the object must stay where it is; the mutex member already rules
  // out copying and moving.
  Tap() {
    mci::setNullAudioTap([this](const float* samples, int frames, const mci::AudioFormat& format) {
      std::lock_guard lock(mutex_);
      samples_.insert(samples_.end(), samples, samples + static_cast<std::ptrdiff_t>(frames) * format.channels);
    });
  }
  // Takes the callback out before the members it uses are destroyed.
  ~Tap() { mci::setNullAudioTap({}); }
  void clear() {
    std::lock_guard lock(mutex_);
    samples_.clear();
  }
  // Returns a copy, so a caller can search it without holding the lock that the output's thread
  // needs.
  std::vector<float> samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  std::int64_t frames() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(samples_.size() / 2);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<float> samples_;
};

TEST_F(Sequencer, NoNoteHangsAfterStop) {
  // A long note to 2000 ms, the next one at 2500 ms.
  const mci::DeviceId id = open(
      "hang.mid", smf::file(0, kMsTicks,
                            {Track().at(0, {0x90, 60, 127}).at(2000, {0x80, 60, 0}).at(500, {0x90, 72, 127}).end(500)}));
  Tap tap;
  ASSERT_EQ(layer::command(id, mci::Command::MCI_PLAY), mci::MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstAbove(tap.samples(), 0.01f) >= 0; }, 5000));
  ASSERT_EQ(layer::command(id, mci::Command::MCI_STOP), mci::MCIERR_NONE);
  // 2200 ms lies past the note's end at 2000 ms, so playing from here does not meet its note-off.
  // A voice left on by the stop would go on sounding.
  ASSERT_EQ(layer::seek(id, 2200), mci::MCIERR_NONE);
  // Comes after the stop and the seek, so that samples of the first playback are not taken for a
  // hanging note.
  tap.clear();
  ASSERT_EQ(layer::command(id, mci::Command::MCI_PLAY), mci::MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tap.frames() > frameAt(600); }, 5000));
  ASSERT_EQ(layer::command(id, mci::Command::MCI_STOP), mci::MCIERR_NONE);

  // The output may start with a few empty periods, never with the note that was stopped.
  const std::int64_t onset = firstAbove(tap.samples(), kSounding);
  // From 2200 ms the next note is 300 ms away. Sound before that is the old note; the upper bound
  // leaves 500 ms for empty periods at the start.
  EXPECT_GE(onset, frameAt(300));
  EXPECT_LT(onset, frameAt(300 + 500));
}

TEST_F(Sequencer, CloseStopsEveryVoiceAndKeepsTheSynth) {
  auto before = takeSynth();
  // Taking a synth and giving it back shows which one the cache hands out next. The device is
  // expected to use that one and return it on close.
  mci::Synth* kept = before.get();
  mci::releaseSynth(std::move(before));

  const mci::DeviceId id =
      open("close.mid", smf::file(0, kMsTicks, {Track().at(0, {0x90, 60, 127}).at(3000, {0x80, 60, 0}).end()}));
  Tap tap;
  ASSERT_EQ(layer::command(id, mci::Command::MCI_PLAY), mci::MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstAbove(tap.samples(), 0.01f) >= 0; }, 5000));
  // Closes while the 3000 ms note is still held, so it is the close that has to end the voice.
  ASSERT_EQ(close(id), mci::MCIERR_NONE);

  auto after = takeSynth();
  EXPECT_EQ(after.get(), kept);  // the font was not loaded again
  EXPECT_EQ(fluid_synth_get_active_voice_count(after->handle()), 0);
  std::vector<float> buffer(2 * 4096);
  after->render(buffer.data(), 4096);
  EXPECT_LT(peak(buffer, 0, 4096), kInaudible);
  mci::releaseSynth(std::move(after));
}

}  // namespace

// The engine on the null output: real pacing, exact seeks, one end notice.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/playback_clock.h"

namespace {

constexpr int kRate = 8000;

// Mono; each sample is (frame index + 1) / 2^20, so any sample tells its frame.
class RampSource : public mci::PcmSource {
 public:
  // Reads fail from frame `brokenAt` on, as a decoder's do when the packets stop decoding.
  explicit RampSource(std::int64_t length, std::int64_t brokenAt = -1) : length_(length), brokenAt_(brokenAt) {}
  mci::AudioFormat format() const override { return {kRate, 1}; }
  std::int64_t lengthFrames() const override { return length_; }
  bool seekFrame(std::int64_t frame) override {
    next_ = frame;
    return true;
  }
  std::int64_t read(float* out, std::int64_t frames) override {
    if (brokenAt_ >= 0 && next_ >= brokenAt_) return -1;
    const std::int64_t n = std::min(frames, (brokenAt_ >= 0 ? brokenAt_ : length_) - next_);
    for (std::int64_t i = 0; i < n; ++i) out[i] = static_cast<float>(next_ + i + 1) / (1 << 20);
    next_ += std::max<std::int64_t>(n, 0);
    return std::max<std::int64_t>(n, 0);
  }

 private:
  std::int64_t length_;
  std::int64_t brokenAt_;
  std::int64_t next_ = 0;
};

// A tone of `hz`, mono, at 48 kHz.
class ToneSource : public mci::PcmSource {
 public:
  static constexpr int kToneRate = 48000;
  ToneSource(double hz, std::int64_t length) : hz_(hz), length_(length) {}
  mci::AudioFormat format() const override { return {kToneRate, 1}; }
  std::int64_t lengthFrames() const override { return length_; }
  bool seekFrame(std::int64_t frame) override {
    next_ = frame;
    return true;
  }
  std::int64_t read(float* out, std::int64_t frames) override {
    const std::int64_t n = std::max<std::int64_t>(0, std::min(frames, length_ - next_));
    for (std::int64_t i = 0; i < n; ++i) out[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * hz_ * double(next_ + i) / kToneRate));
    next_ += n;
    return n;
  }

 private:
  double hz_;
  std::int64_t length_;
  std::int64_t next_ = 0;
};

// The frequency of a tone from its rising zero crossings.
double toneFrequency(const std::vector<float>& samples, int rate) {
  std::int64_t first = -1, last = -1, crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (first < 0) first = std::int64_t(i);
      else ++crossings;
      last = std::int64_t(i);
    }
  return last > first ? crossings * double(rate) / double(last - first) : 0;
}

std::int64_t frameOf(float sample) { return static_cast<std::int64_t>(sample * (1 << 20) + 0.5f) - 1; }

struct Tap {
  std::mutex mutex;
  std::vector<float> samples;
  Tap() {
    mci::setNullAudioTap([this](const float* s, int frames, const mci::AudioFormat& f) {
      std::lock_guard lock(mutex);
      samples.insert(samples.end(), s, s + frames * f.channels);
    });
  }
  ~Tap() { mci::setNullAudioTap(nullptr); }
  std::int64_t firstSoundingFrame() {
    std::lock_guard lock(mutex);
    for (float s : samples)
      if (s != 0.0f) return frameOf(s);
    return -1;
  }
  void clear() {
    std::lock_guard lock(mutex);
    samples.clear();
  }
};

}  // namespace

TEST(AudioEngine, PlaysAtRealPaceAndEndsOnce) {
  mci::AudioEngine engine;
  ASSERT_EQ(engine.open(std::make_unique<RampSource>(kRate / 2), mci::makeNullAudioOutput()), mci::MCIERR_NONE);
  std::atomic<int> ends{0};
  const auto start = std::chrono::steady_clock::now();
  engine.play([&] { ++ends; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.positionFrames() > kRate / 8; }, 5000));
  EXPECT_TRUE(engine.playing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ends.load() == 1; }, 5000));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 0.4);  // half a second of sound cannot end much sooner on a real-time output
  EXPECT_EQ(engine.positionFrames(), kRate / 2);
  EXPECT_FALSE(engine.playing());
  QTest::qWait(50);
  EXPECT_EQ(ends.load(), 1);
}

TEST(AudioEngine, SeekThenPlayStartsAtTheExactFrame) {
  Tap tap;
  mci::AudioEngine engine;
  ASSERT_EQ(engine.open(std::make_unique<RampSource>(kRate * 10), mci::makeNullAudioOutput()), mci::MCIERR_NONE);
  engine.play(nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.positionFrames() > 100; }, 5000));
  engine.seek(12345);
  EXPECT_EQ(engine.positionFrames(), 12345);
  EXPECT_FALSE(engine.playing());
  tap.clear();
  engine.play(nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tap.firstSoundingFrame() >= 0; }, 5000));
  EXPECT_EQ(tap.firstSoundingFrame(), 12345);
}

// A seek's sound waits for its picture: nothing is heard and the clock holds
// until the play's own release; a release of another play, or one after a
// pause, starts nothing.
TEST(AudioEngine, AnAwaitingPlayStartsOnlyAtItsOwnRelease) {
  Tap tap;
  mci::AudioEngine engine;
  ASSERT_EQ(engine.open(std::make_unique<RampSource>(kRate * 10), mci::makeNullAudioOutput()), mci::MCIERR_NONE);
  engine.seek(4000);
  engine.playAwaiting(nullptr, 7);
  EXPECT_TRUE(engine.playing());
  EXPECT_FALSE(engine.release(6)) << "another play's release";
  QTest::qWait(60);  // more than the null output's period: it would have pulled
  EXPECT_EQ(tap.firstSoundingFrame(), -1);
  EXPECT_EQ(engine.positionFrames(), 4000);

  engine.pause();
  EXPECT_FALSE(engine.release(7)) << "the pause ended the wait";
  engine.seek(5000);
  engine.playAwaiting(nullptr, 8);
  EXPECT_TRUE(engine.release(8));
  EXPECT_FALSE(engine.release(8)) << "released once";
  ASSERT_TRUE(QTest::qWaitFor([&] { return tap.firstSoundingFrame() >= 0; }, 5000));
  EXPECT_EQ(tap.firstSoundingFrame(), 5000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.positionFrames() > 5000; }, 5000)) << "the clock runs from it";
}

TEST(AudioEngine, PauseHoldsThePositionAndPlayGoesOnFromIt) {
  Tap tap;
  mci::AudioEngine engine;
  ASSERT_EQ(engine.open(std::make_unique<RampSource>(kRate * 10), mci::makeNullAudioOutput()), mci::MCIERR_NONE);
  engine.play(nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.positionFrames() > kRate / 10; }, 5000));
  engine.pause();
  const std::int64_t held = engine.positionFrames();
  QTest::qWait(30);
  EXPECT_EQ(engine.positionFrames(), held);
  tap.clear();
  engine.play(nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tap.firstSoundingFrame() >= 0; }, 5000));
  EXPECT_EQ(tap.firstSoundingFrame(), held);
  EXPECT_GE(engine.positionFrames(), held);
}

TEST(AudioEngine, PlayAtTheEndEndsAtOnceAndSeekClamps) {
  mci::AudioEngine engine;
  ASSERT_EQ(engine.open(std::make_unique<RampSource>(1000), mci::makeNullAudioOutput()), mci::MCIERR_NONE);
  engine.seek(5000);
  EXPECT_EQ(engine.positionFrames(), 1000);
  std::atomic<int> ends{0};
  engine.play([&] { ++ends; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return ends.load() == 1; }, 5000));
  engine.seek(-3);
  EXPECT_EQ(engine.positionFrames(), 0);
}

// A source that cannot be read on ends the play where its sound stopped, as
// failed, once; it does not run on to the end.
TEST(AudioEngine, SourceFailingMidPlayEndsItAsFailedWhereTheSoundStopped) {
  mci::AudioEngine engine;
  ASSERT_EQ(engine.open(std::make_unique<RampSource>(kRate * 10, kRate / 4), mci::makeNullAudioOutput()),
            mci::MCIERR_NONE);
  std::atomic<int> ends{0};
  engine.play([&] { ++ends; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ends.load() == 1; }, 5000));
  EXPECT_TRUE(engine.failed());
  EXPECT_FALSE(engine.playing());
  EXPECT_EQ(engine.positionFrames(), kRate / 4);
  QTest::qWait(50);
  EXPECT_EQ(ends.load(), 1);
}

namespace {

// An output that pulls only when the test says so and reports a fixed
// latency; one that drops drops it all when paused so.
class LatentOutput : public mci::AudioOutput {
 public:
  explicit LatentOutput(std::int64_t latency, bool drops = false) : latency_(latency), drops_(drops) {}
  mci::ErrorCode open(const mci::AudioFormat& format, Pull pull) override {
    channels_ = format.channels;
    pull_ = std::move(pull);
    return mci::MCIERR_NONE;
  }
  void setPaused(bool) override {}
  bool pauseDropping() override { return drops_; }
  std::int64_t latencyFrames() const override { return latency_; }
  void close() override { pull_ = nullptr; }
  void pullFrames(int frames) {
    std::vector<float> buffer(static_cast<std::size_t>(frames * channels_));
    pull_(buffer.data(), frames);
  }

 private:
  std::int64_t latency_;
  bool drops_;
  int channels_ = 1;
  Pull pull_;
};

}  // namespace

// The position is the last frame handed over less what the output says is
// still waiting after the one being heard; it then runs on with the clock but
// never past what was handed, and a pause holds where the sound will stop.
TEST(AudioEngine, PositionIsWhatWasHandedOverLessTheOutputsLatency) {
  constexpr int kHanded = 1000;  // within the first block, which play() waits for
  for (const std::int64_t latency : {0, 1, 400, 999, 1000, 5000}) {
    SCOPED_TRACE(latency);
    mci::AudioEngine engine;
    auto output = std::make_unique<LatentOutput>(latency);
    LatentOutput* out = output.get();
    ASSERT_EQ(engine.open(std::make_unique<RampSource>(kRate * 10), std::move(output)), mci::MCIERR_NONE);
    engine.seek(3000);
    engine.play(nullptr);
    EXPECT_EQ(engine.positionFrames(), 3000);
    out->pullFrames(kHanded);
    const std::int64_t expected = 3000 + std::max<std::int64_t>(0, kHanded - latency);
    const std::int64_t now = engine.positionFrames();
    EXPECT_GE(now, expected);
    EXPECT_LE(now, expected + kRate / 100);  // 10 ms of clock between the pull and the read
    QTest::qWait(50);
    EXPECT_LE(engine.positionFrames(), 3000 + kHanded);
    engine.pause();
    EXPECT_EQ(engine.positionFrames(), 3000 + kHanded);
  }
}

// An output that drops what it holds is paused where it was heard, and
// play goes on from there; a pause that hands the output over to a reopen
// holds where its sound will stop, whatever the output.
TEST(AudioEngine, APauseThatDropsHoldsWhereTheSoundWasHeard) {
  constexpr std::int64_t kLatency = 600, kHanded = 1000;
  struct Case {
    bool drops;
    bool handOver;
    std::int64_t held;  // after the 3000 the play began at
  };
  for (const Case c : {Case{true, false, kHanded - kLatency}, Case{true, true, kHanded}, Case{false, false, kHanded}}) {
    SCOPED_TRACE(testing::Message() << "drops " << c.drops << ", hands over " << c.handOver);
    mci::AudioEngine engine;
    auto output = std::make_unique<LatentOutput>(kLatency, c.drops);
    LatentOutput* out = output.get();
    ASSERT_EQ(engine.open(std::make_unique<RampSource>(kRate * 10), std::move(output)), mci::MCIERR_NONE);
    engine.seek(3000);
    engine.play(nullptr);
    out->pullFrames(static_cast<int>(kHanded));
    if (c.handOver) {
      engine.pauseHandingOver();
    } else {
      engine.pause();
    }
    // The clock runs on for the time the pause took: a few milliseconds at most.
    EXPECT_GE(engine.positionFrames(), 3000 + c.held);
    EXPECT_LE(engine.positionFrames(), 3000 + std::min(kHanded, c.held + kRate / 100));
  }
}

TEST(PlaybackClock, ReadsTheLastReportRunOnByTheClockWithinItsBounds) {
  using namespace std::chrono_literals;
  const auto t0 = mci::PlaybackClock::Clock::now();
  struct Case {
    const char* what;
    std::int64_t heard, ceiling;
    std::chrono::milliseconds after;
    std::int64_t expected;
  };
  // Started at frame 1000 at 8 kHz: 8 frames a millisecond.
  const Case cases[] = {
      {"at the report", 1200, 2000, 0ms, 1200},
      {"run on by the clock", 1200, 2000, 10ms, 1280},
      {"not past what was handed", 1200, 1250, 10ms, 1250},
      {"not before where the play began", 600, 2000, 10ms, 1000},
      {"the report before the clock", 1200, 2000, -10ms, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mci::PlaybackClock clock;
    clock.start(1000, kRate);
    EXPECT_EQ(clock.read(t0 + 1s), 1000);  // nothing heard yet
    clock.heard(c.heard, c.ceiling, t0);
    EXPECT_EQ(clock.read(t0 + c.after), c.expected);
  }
  mci::PlaybackClock clock;
  clock.start(0, kRate);
  clock.heard(800, 4000, t0);
  EXPECT_EQ(clock.read(t0 + 100ms), 1600);
  clock.heard(1590, 4000, t0 + 100ms);  // a report a little behind: the reading does not go back
  EXPECT_EQ(clock.read(t0 + 100ms), 1600);
  EXPECT_EQ(clock.read(t0 + 110ms), 1670);
  // A play on a stream taken over: its sound before 1000 is still heard first.
  clock.start(1000, kRate, 700);
  EXPECT_EQ(clock.read(t0 + 1s), 700);
  clock.heard(760, 4000, t0);
  EXPECT_EQ(clock.read(t0 + 10ms), 840);
  clock.start(1000, kRate, 700);
  clock.heard(600, 4000, t0);
  EXPECT_EQ(clock.read(t0), 700);
  clock.hold(1234);
  EXPECT_EQ(clock.read(t0 + 1s), 1234);
  clock.heard(9999, 9999, t0);  // a report after the hold changes nothing
  EXPECT_EQ(clock.read(t0 + 2s), 1234);
}

// A volume set before the output opens, or while it plays, scales the sound
// on an output with no server behind it, on the server's cubic curve.
TEST(AudioEngine, VolumeScalesWhatTheNullOutputIsGiven) {
  Tap tap;
  mci::AudioEngine engine;
  engine.setVolume(0.5);
  ASSERT_EQ(engine.open(std::make_unique<RampSource>(kRate * 4), mci::makeNullAudioOutput()), mci::MCIERR_NONE);
  EXPECT_DOUBLE_EQ(engine.volume(), 0.5);
  // The ramp's value says which frame it is, so its scale shows in each sample against its neighbour.
  const auto scale = [&] {
    std::lock_guard lock(tap.mutex);
    const std::size_t n = tap.samples.size();
    return n < 2 ? 0.0 : double(tap.samples[n - 1] - tap.samples[n - 2]) * (1 << 20);
  };
  engine.play(nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scale() != 0.0; }, 5000));
  EXPECT_NEAR(scale(), 0.125, 1e-3);
  engine.setVolume(0.0);
  tap.clear();
  // A period pulled before the change may still arrive; those after it are silent.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    std::lock_guard lock(tap.mutex);
    return tap.samples.size() > 200 && std::all_of(tap.samples.end() - 100, tap.samples.end(), [](float s) { return s == 0.0f; });
  }, 5000));
  engine.close();
}

// Faster or slower, the tone keeps its pitch and the position runs at the speed.
TEST(AudioEngine, ASpeedKeepsThePitchAndMovesThePositionThatManyTimesAsFast) {
  for (const double speed : {0.25, 1.5, 4.0}) {
    SCOPED_TRACE(speed);
    Tap tap;
    mci::AudioEngine engine;
    ASSERT_EQ(engine.open(std::make_unique<ToneSource>(440, ToneSource::kToneRate * 60), mci::makeNullAudioOutput()),
              mci::MCIERR_NONE);
    engine.setSpeed(speed);
    engine.play(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.positionFrames() > 0; }, 5000));
    const std::int64_t from = engine.positionFrames();
    const auto start = std::chrono::steady_clock::now();
    QTest::qWait(1200);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double moved = double(engine.positionFrames() - from) / ToneSource::kToneRate;
    engine.close();
    EXPECT_NEAR(moved / seconds, speed, speed * 0.1);
    std::vector<float> heard;
    {
      std::lock_guard lock(tap.mutex);
      heard = tap.samples;
    }
    ASSERT_GT(heard.size(), std::size_t(ToneSource::kToneRate / 2));
    EXPECT_NEAR(toneFrequency(heard, ToneSource::kToneRate), 440.0, 4.4);
  }
}

// A to B over and over without a gap, through a pause, until it is cleared.
TEST(AudioEngine, ALoopPlaysItsStretchOverAndOverThroughAPause) {
  constexpr std::int64_t a = kRate / 4, b = kRate / 2;
  Tap tap;
  mci::AudioEngine engine;
  ASSERT_EQ(engine.open(std::make_unique<RampSource>(kRate * 10), mci::makeNullAudioOutput()), mci::MCIERR_NONE);
  engine.setLoop(a, b);
  engine.play(nullptr);
  QTest::qWait(600);
  engine.pause();
  engine.play(nullptr);
  QTest::qWait(600);
  for (int i = 0; i < 50; ++i) {
    const std::int64_t at = engine.positionFrames();
    ASSERT_LT(at, b + 1);
    QTest::qWait(5);
  }
  engine.setLoop(0, -1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.positionFrames() > b + kRate / 4; }, 5000)) << "cleared, it plays on";
  engine.close();
  std::vector<std::int64_t> frames;
  {
    std::lock_guard lock(tap.mutex);
    for (float s : tap.samples) frames.push_back(frameOf(s));
  }
  int returns = 0;
  bool loopCleared = false;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (frames[i] == frames[i - 1] + 1 || frames[i] == -1 || frames[i - 1] == -1) continue;
    if (frames[i - 1] == b - 1 && frames[i] == a && !loopCleared) {
      ++returns;
      continue;
    }
    // The pause's flush, and the clearing, go on from where the sound was.
    EXPECT_GE(frames[i], a);
    EXPECT_LT(frames[i], b + kRate / 10) << "at " << i;
    if (frames[i] >= b) loopCleared = true;
  }
  EXPECT_GE(returns, 3) << "1.2 s of a quarter-second loop";
}

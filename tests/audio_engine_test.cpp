// The engine on the null output: real pacing, exact seeks, one end notice.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "audio_engine.h"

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

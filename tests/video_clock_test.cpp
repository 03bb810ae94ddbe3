// The picture's clock between the output's steps.
#include <gtest/gtest.h>

#include <chrono>

#include "video/video_clock.h"

namespace {

using namespace std::chrono_literals;
using mci::VideoClock;

// An output that reports 2048 frames at 44.1 kHz every 46.4 ms.
TEST(VideoClock, CarriesOnBetweenStepsAndStopsWhenTheOutputStalls) {
  std::int64_t heard = 0;
  VideoClock clock;
  clock.attach([&] { return heard; }, 44100);
  const auto t0 = VideoClock::Clock::now();
  const auto period = std::chrono::duration_cast<VideoClock::Clock::duration>(2048.0 / 44100 * 1s);

  EXPECT_EQ(clock.now(t0), 0) << "not running until it has moved";
  EXPECT_EQ(clock.now(t0 + 10ms), 0);
  for (int step = 1; step <= 3; ++step) {
    heard = 2048 * step;
    const auto at = t0 + step * period;
    EXPECT_NEAR(clock.now(at), heard, 1);
    EXPECT_NEAR(clock.now(at + period / 2), heard + 1024, 2) << "halfway through the step";
  }
  const double before = clock.now(t0 + 3 * period + period / 2);
  heard = 2048 * 3 + 100;  // a step reported late and short: the clock holds, never goes back
  EXPECT_GE(clock.now(t0 + 3 * period + period * 3 / 4), before);
  // Stalled: it stops within a step and a half.
  const double stalled = clock.now(t0 + 10 * period);
  EXPECT_EQ(clock.now(t0 + 20 * period), stalled);
  EXPECT_LT(stalled, heard + 1.6 * 2048);

  clock.restart();  // a seek back
  heard = 0;
  EXPECT_EQ(clock.now(t0 + 21 * period), 0);
}

}  // namespace

// The picture's clock is the sound's: what the output reports, read by the
// engine's one rule between the output's steps.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "audio/playback_clock.h"
#include "video/video_clock.h"

namespace {

using namespace std::chrono_literals;
using mci::PlaybackClock;
using mci::VideoClock;

// An output that takes 2048 frames at 44.1 kHz every 46.4 ms and holds two of
// its steps: it hears frame 2048 k at step k, having been handed two steps more.
TEST(VideoClock, RunsOnBetweenTheOutputsStepsAndStopsAtWhatItWasHanded) {
  constexpr int kRate = 44100;
  constexpr std::int64_t kStep = 2048;
  const auto period = std::chrono::duration_cast<VideoClock::Clock::duration>(1.0 * kStep / kRate * 1s);
  struct Case {
    const char* what;
    std::optional<std::int64_t> heard;  // the output's report at `at`, if any
    double at;                          // in the output's steps from the start
    std::int64_t expected;
    std::int64_t slack;
  };
  const Case cases[] = {
      {"where the play began until the output first reports", std::nullopt, 0.5, 0, 0},
      {"at a report", kStep, 1, kStep, 0},
      {"halfway through a step", std::nullopt, 1.5, kStep + kStep / 2, 1},
      {"at the next report", 2 * kStep, 2, 2 * kStep, 1},
      {"three quarters through the next", std::nullopt, 2.75, 2 * kStep + kStep * 3 / 4, 1},
      {"a report late and short there does not go back", 2 * kStep + 100, 2.75, 2 * kStep + kStep * 3 / 4, 1},
      {"stalled, it stops at the end of what was handed", std::nullopt, 10, 2 * kStep + 100 + 2 * kStep, 0},
      {"and stays there", std::nullopt, 20, 2 * kStep + 100 + 2 * kStep, 0},
  };
  PlaybackClock sound;
  VideoClock clock;
  EXPECT_EQ(clock.now(), 0) << "nothing attached";
  clock.attach(sound);
  const auto t0 = VideoClock::Clock::now();
  clock.change([&] { sound.start(0, kRate); });
  for (const Case& c : cases) {
    const auto at = t0 + std::chrono::duration_cast<VideoClock::Clock::duration>(c.at * period);
    if (c.heard) sound.heard(*c.heard, *c.heard + 2 * kStep, at);
    EXPECT_NEAR(clock.now(at), c.expected, c.slack) << c.what;
    EXPECT_EQ(clock.now(at), sound.read(at)) << c.what << ": the position the device reports";
  }
  clock.change([&] { sound.hold(123); });  // a pause, or a seek
  EXPECT_EQ(clock.now(t0 + 30 * period), 123);
}

}  // namespace

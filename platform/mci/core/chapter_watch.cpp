#include "core/chapter_watch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/device.h"

namespace mci {
namespace {

// The chapter whose start lies at or before `position`; -1 before the first.
int chapterAt(const std::vector<Chapter>& chapters, std::int64_t position) {
  int at = -1;
  for (std::size_t i = 0; i < chapters.size() && chapters[i].start <= position; ++i) at = static_cast<int>(i);
  return at;
}

}  // namespace

ChapterWatch::ChapterWatch(const Device& device, std::function<void()> reached)
    : device_(device), reached_(std::move(reached)) {
  timer_.setSingleShot(true);
  // A coarse timer may run 5 % late: over a long chapter, a second.
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] { follow(); });
}

void ChapterWatch::follow() {
  timer_.stop();
  const std::vector<Chapter> chapters = device_.chapters();
  if (chapters.empty()) return;
  const std::int64_t position = device_.position();
  const int now = chapterAt(chapters, position);
  const bool moved = known_ && now != current_;
  current_ = now;
  known_ = true;
  if (moved) reached_();
  if (device_.mode() != Mode::Playing) return;
  const Viewing viewing = device_.viewing();
  std::int64_t next = std::numeric_limits<std::int64_t>::max();
  if (static_cast<std::size_t>(now + 1) < chapters.size()) next = chapters[static_cast<std::size_t>(now + 1)].start;
  if (viewing.looping() && viewing.loopTo > position) next = std::min(next, viewing.loopTo);
  if (next == std::numeric_limits<std::int64_t>::max()) return;
  // Units are frames where the device tells a frame rate (per thousand seconds), else milliseconds.
  const std::int64_t rate = device_.frameRate();
  const double msPerUnit = rate > 0 ? 1e6 / static_cast<double>(rate) : 1.0;
  const double speed = static_cast<double>(std::max<std::int64_t>(viewing.speed, 1)) / 1000.0;
  const double ms = static_cast<double>(next - position) * msPerUnit / speed;
  timer_.start(static_cast<int>(std::clamp(std::ceil(ms), 1.0, static_cast<double>(std::numeric_limits<int>::max()))));
}

}  // namespace mci

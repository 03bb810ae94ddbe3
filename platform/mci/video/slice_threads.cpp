#include "video/slice_threads.h"

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>

namespace mci {

namespace {

// Shared with the helpers, which may outlive the call that made it.
struct Job {
  explicit Job(int bands, const std::function<void(int)>& work) : count(bands), left(bands), work(&work) {}
  // Bands until none is left; `work` is read only for a band taken, while the caller still waits.
  void take() {
    for (int band; (band = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      (*work)(band);
      left.count_down();
    }
  }
  const int count;
  std::atomic<int> next{0};
  std::latch left;
  const std::function<void(int)>* work;
};

}  // namespace

SliceThreads::SliceThreads() = default;

SliceThreads::~SliceThreads() { pool_.waitForDone(); }

void SliceThreads::run(int bands, int threads, const std::function<void(int)>& work) {
  if (bands <= 0) return;
  const int helpers = std::clamp(threads, 1, bands) - 1;
  if (helpers == 0) {
    for (int band = 0; band < bands; ++band) work(band);
    return;
  }
  if (pool_.maxThreadCount() < helpers) pool_.setMaxThreadCount(helpers);
  auto job = std::make_shared<Job>(bands, work);
  for (int i = 0; i < helpers; ++i) pool_.start([job] { job->take(); });
  job->take();
  job->left.wait();
}

}  // namespace mci

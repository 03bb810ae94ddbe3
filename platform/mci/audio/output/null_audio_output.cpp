// The null output: pulls at the same real-time pace as a sound card would and
// throws the sound away (or hands it to the test tap).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/output/audio_output.h"

namespace mci {
namespace {

// Held while the tap runs, so once setNullAudioTap returns the old tap is no longer running; a tap
// must not call that function itself.
std::mutex tapMutex;
NullAudioTap tapFn;

class NullAudioOutput : public AudioOutput {
 public:
  ~NullAudioOutput() override { close(); }

  ErrorCode open(const AudioFormat& format, Pull pull) override {
    // Joins the thread of an earlier open: assigning over a joinable std::thread ends the program.
    // With no thread left, format_ and pull_ can be set without the lock.
    close();
    format_ = format;
    pull_ = std::move(pull);
    {
      std::lock_guard lock(mutex_);
      paused_ = true;
      quit_ = false;
    }
    thread_ = std::thread([this] { run(); });
    return MCIERR_NONE;
  }

  void setPaused(bool paused) override {
    // Holding the mutex means no pull is in progress once this returns.
    std::lock_guard lock(mutex_);
    paused_ = paused;
    wake_.notify_all();
  }

  std::int64_t latencyFrames() const override { return 0; }

  void close() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    using clock = std::chrono::steady_clock;
    const int period = std::max(1, format_.rate / 100);  // 10 ms
    // Derived from the whole frames of a period, not a flat 10 ms: 22050 Hz gives 220 frames,
    // which last 9.977 ms.
    const auto periodTime = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(static_cast<double>(period) / format_.rate));
    std::vector<float> buffer(static_cast<std::size_t>(period * format_.channels));
    std::unique_lock lock(mutex_);
    auto next = clock::now();
    while (!quit_) {
      if (paused_) {
        wake_.wait(lock, [this] { return quit_ || !paused_; });
        // The schedule starts afresh, or a pause of 5 s would be made up by some 500 pulls in a
        // burst.
        next = clock::now();
        continue;
      }
      pull_(buffer.data(), period);
      {
        std::lock_guard tapLock(tapMutex);
        if (tapFn) tapFn(buffer.data(), period, format_);
      }
      // Counted from the last deadline, so a slow pull shortens the next wait and the average pace
      // holds. The wait below releases mutex_, which lets setPaused and close in.
      next += periodTime;
      wake_.wait_until(lock, next, [this] { return quit_ || paused_; });
    }
  }

  AudioFormat format_;
  Pull pull_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool paused_ = true;
  bool quit_ = false;
};

}  // namespace

std::unique_ptr<AudioOutput> makeNullAudioOutput() { return std::make_unique<NullAudioOutput>(); }

void setNullAudioTap(NullAudioTap tap) {
  std::lock_guard lock(tapMutex);
  tapFn = std::move(tap);
}

}  // namespace mci

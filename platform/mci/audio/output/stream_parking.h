// A closed or paused output's stream (or device), kept for a while: the
// reopen of the same file that follows a close (the "play only music"
// switch) takes it back within a few seconds and goes on without a gap or a
// repeat; a pause's is kept only as long as what it holds plays out and a
// seek's play takes it back, since a parked stream still wakes the player
// and the sound server (the server's requests and timing, SDL's silence). One nobody took in time, or one that
// a newer one displaced, is closed on the parking's own thread, since
// closing may wait (SDL's thread sleeps a buffer; the server's stream is
// disconnected under its loop's lock, which the caller may hold).
//
// Threads: park, take and release from any thread. The closer runs on the
// parking's thread, or on the caller's in shutdown(), never under the
// parking's own mutex; shutdown() must not be called holding a lock that the
// closer takes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace mci {

// How long a closed stream is kept for the switch's reopen.
inline constexpr std::chrono::milliseconds kHandOverKeep{3000};
// How long a pause's stream is kept: longer than the most an output holds
// (SDL's two buffers of up to 40 ms) and than a seek's sound mostly waits
// for its picture.
inline constexpr std::chrono::milliseconds kPausedKeep{250};

template <class Stream>
class StreamParking {
 public:
  using Close = std::function<void(std::unique_ptr<Stream>)>;

  StreamParking(std::chrono::milliseconds keep, Close close) : keep_(keep), close_(std::move(close)) {}
  ~StreamParking() { shutdown(); }
  StreamParking(const StreamParking&) = delete;
  StreamParking& operator=(const StreamParking&) = delete;

  // The parked stream if `fits(stream)` says it serves, else nothing.
  template <class Fits>
  std::unique_ptr<Stream> take(Fits fits) {
    std::lock_guard lock(mutex_);
    if (parked_ && fits(*parked_)) return std::move(parked_);
    return nullptr;
  }

  // Parks `stream` for the keeping time, or `keep`; the one parked before is closed.
  void park(std::unique_ptr<Stream> stream) { park(std::move(stream), keep_); }
  void park(std::unique_ptr<Stream> stream, std::chrono::milliseconds keep) {
    {
      std::lock_guard lock(mutex_);
      if (quit_) {
        closing_.push_back(std::move(stream));
      } else {
        if (parked_) closing_.push_back(std::move(parked_));
        parked_ = std::move(stream);
        deadline_ = std::chrono::steady_clock::now() + keep;
        if (!reaper_.joinable()) reaper_ = std::thread([this] { reap(); });
      }
    }
    wake_.notify_all();
  }

  // The parked stream, whatever it is, for the caller to close at once.
  std::unique_ptr<Stream> release() {
    std::lock_guard lock(mutex_);
    return std::move(parked_);
  }

  // Closes everything parked and stops the thread; a stream parked after it
  // is closed by the next shutdown (the destructor's).
  void shutdown() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      if (parked_) closing_.push_back(std::move(parked_));
    }
    wake_.notify_all();
    if (reaper_.joinable()) reaper_.join();
    std::vector<std::unique_ptr<Stream>> closing;
    {
      std::lock_guard lock(mutex_);
      closing.swap(closing_);
    }
    for (auto& stream : closing) close_(std::move(stream));
  }

 private:
  void reap() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (!closing_.empty()) {
        std::vector<std::unique_ptr<Stream>> closing;
        closing.swap(closing_);
        lock.unlock();
        for (auto& stream : closing) close_(std::move(stream));
        lock.lock();
        continue;
      }
      if (!parked_) {
        wake_.wait(lock);
        continue;
      }
      if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && parked_ &&
          std::chrono::steady_clock::now() >= deadline_)
        closing_.push_back(std::move(parked_));
    }
  }

  const std::chrono::milliseconds keep_;
  const Close close_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<Stream> parked_;
  std::vector<std::unique_ptr<Stream>> closing_;  // the reaper closes them
  std::chrono::steady_clock::time_point deadline_;
  std::thread reaper_;
  bool quit_ = false;
};

}  // namespace mci

// A closed or paused output's stream (or device), kept for a few seconds: the
// reopen of the same file that follows a close (the "play only music"
// switch) or the end of a short pause takes it back and goes on without a
// gap or a repeat, and a long pause lets it go, so that a paused player wakes
// neither itself nor the sound server. One nobody took in time, or one that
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

  // Parks `stream` for the keeping time; the one parked before is closed.
  void park(std::unique_ptr<Stream> stream) {
    {
      std::lock_guard lock(mutex_);
      if (quit_) {
        closing_.push_back(std::move(stream));
      } else {
        if (parked_) closing_.push_back(std::move(parked_));
        parked_ = std::move(stream);
        deadline_ = std::chrono::steady_clock::now() + keep_;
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

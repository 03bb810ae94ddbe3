// Bands of one picture worked on side by side: the caller takes bands
// itself while up to `threads - 1` helpers of a private pool take the
// others, and returns once every band is done. A helper the machine starts
// late finds no band left and ends without touching the picture, so a busy
// machine never makes the caller wait for a thread that was not needed.
//
// Threads: run() on one thread at a time (the scaler's); the helpers meet
// it at the job's band counter and its latch only.
#pragma once

#include <QThreadPool>
#include <functional>

namespace mci {

class SliceThreads {
 public:
  SliceThreads();
  SliceThreads(const SliceThreads&) = delete;
  SliceThreads& operator=(const SliceThreads&) = delete;
  ~SliceThreads();

  // `work(band)` for every band of [0, bands), on up to `threads` threads.
  void run(int bands, int threads, const std::function<void(int)>& work);

 private:
  QThreadPool pool_;
};

}  // namespace mci

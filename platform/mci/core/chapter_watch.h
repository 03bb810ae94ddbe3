// Tells when an open device's position passes into another of its chapters,
// by play or by a move: a timer armed for the next chapter's start (or the
// loop's end, from where the play goes back), at the device's speed, so that
// nothing is asked of the device while nothing plays or between two starts.
//
// Threads: the user-interface thread only, as the device's commands.
#pragma once

#include <QTimer>
#include <functional>

namespace mci {

class Device;

class ChapterWatch {
 public:
  // `reached` is called on the user-interface thread, inside follow() too:
  // it posts what it tells.
  ChapterWatch(const Device& device, std::function<void()> reached);
  ChapterWatch(const ChapterWatch&) = delete;
  ChapterWatch& operator=(const ChapterWatch&) = delete;

  // After every command that may move, start, stop or pace the play.
  void follow();

 private:
  const Device& device_;
  std::function<void()> reached_;
  QTimer timer_;
  int current_ = -1;     // the chapter the position lay in when last looked at; -1 before the first
  bool known_ = false;   // current_ was looked at once: the first look tells nothing
};

}  // namespace mci

// Where scaled pictures are drawn: memory that the display reads as it
// stands, so that showing a frame copies nothing on this side.
//
// Any thread: the scaler asks from the video thread, the images' last copy
// may go on any thread.
#pragma once

#include <QImage>
#include <QSize>
#include <cstddef>

namespace mci {

class PixelMemory {
 public:
  virtual ~PixelMemory() = default;
  // A writable RGB32 image of `size` whose rows are `stride` bytes apart, in
  // at least `bytes` bytes from its first pixel; null when there is none,
  // and the scaler draws into memory of its own.
  virtual QImage allocate(QSize size, qsizetype stride, std::size_t bytes) = 0;
};

}  // namespace mci

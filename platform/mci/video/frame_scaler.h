// Turns decoded pictures into images of any size for the screen.
//
// One thread at a time: the device's video thread (or a fuzz target); the
// pass and the mapping lend bands of a frame to the helpers of `slices_`
// for the call only. The images it returns may be handed to other threads;
// a buffer is reused only once every copy of its image is gone.
#pragma once

#include <QImage>
#include <QSize>
#include <array>
#include <cstddef>
#include <memory>

#include "video/orientation.h"
#include "video/pixel_memory.h"
#include "video/slice_threads.h"
#include "video/tone_map.h"

extern "C" {
struct AVFrame;
struct SwsContext;
}

namespace mci {

class FrameScaler {
 public:
  FrameScaler() = default;
  FrameScaler(const FrameScaler&) = delete;
  FrameScaler& operator=(const FrameScaler&) = delete;
  ~FrameScaler();

  // `frame` turned upright, HDR mapped to the screen, and scaled to `size`
  // (the turned picture's) as RGB32, or a null image when there is no
  // picture in it, the size is empty or the scaler refuses the pair.
  QImage render(const AVFrame& frame, QSize size);
  // How the stream's pictures are turned where a frame says nothing of its
  // own, and the light of its brightest where a frame names none.
  void setStream(Orientation turn, double peak) {
    turn_ = turn;
    peak_ = peak;
  }
  // Draws into `memory` from the next image on; null for memory of its own.
  void setMemory(std::shared_ptr<PixelMemory> memory);

 private:
  struct Key {
    int width = 0, height = 0, format = -1;
    int toWidth = 0, toHeight = 0;
    int space = 0;
    bool fullRange = false;
    bool operator==(const Key&) const = default;
  };

  // `frame`, as it goes to libswscale, scaled to `size`.
  QImage draw(const AVFrame& frame, QSize size);
  QImage takeImage(QSize size, uchar*& pixels);
  // libswscale's threads for a picture of `width` x `height` drawn at `size`; the pass's too.
  static int threadsFor(int width, int height, QSize size);

  SwsContext* sws_ = nullptr;      // the scaling, into RGB or, in two steps, into `scaled_`
  SwsContext* convert_ = nullptr;  // two steps: `scaled_` into RGB
  AVFrame* scaled_ = nullptr;
  Key key_;
  int threads_ = 1;  // libswscale's own, drawing slices of one picture side by side
  AVFrame* passed_ = nullptr;  // the picture halved or turned (picture_pass.h)
  AVFrame* mapped_ = nullptr;  // the picture mapped from HDR
  Orientation turn_;
  double peak_ = ToneMap::kDefaultPeak;
  ToneMap tone_;
  SliceThreads slices_;  // the pass's and the mapping's bands, beside the video thread
  // Reused once the output has let go of them: the two the display may still
  // be reading (one reply answers two puts), the one drawn ahead, and the one
  // the window keeps for a repaint.
  std::array<QImage, 4> images_;
  std::size_t nextImage_ = 0;
  std::shared_ptr<PixelMemory> memory_;
};

}  // namespace mci

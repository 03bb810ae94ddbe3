// How a window's frames reach the screen: painted by Qt into the window's
// backing store and flushed from there (one copy of every frame on the
// user-interface thread), or put by the display server straight from the
// memory the scaler drew them in. The table in picture_paths.cpp chooses:
// MMPLAY_PICTURE names one, else the first that works on this display.
//
// Threads: put() on the user-interface thread, and on the video thread too
// for a path that putsFromAnyThread() (one put at a time: the path keeps its
// state to itself); memory() is handed to the video thread's scaler.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWindow>
#include <memory>

#include "video/pixel_memory.h"

namespace mci {

class PicturePath {
 public:
  virtual ~PicturePath() = default;
  // Where frames must be drawn for put() to show them; null: anywhere.
  virtual std::shared_ptr<PixelMemory> memory() { return nullptr; }
  // Shows `frame` at `at` in the top-level native `window`, the rows of
  // `band` (composed over the frame's rows from `bandTop`, as wide as the
  // frame) in place of those. False when this path cannot show it: Qt paints it then.
  virtual bool put(WId window, const QImage& frame, QPoint at, const QImage& band, int bandTop) = 0;
  // The video thread may put frames itself, sparing the user-interface thread a wake-up for each.
  virtual bool putsFromAnyThread() const { return false; }
};

// The process's path, chosen on first use (user-interface thread).
PicturePath& picturePath();

// The entries' makers; a null result: not on this display.
std::unique_ptr<PicturePath> makeX11ShmPath();
std::unique_ptr<PicturePath> makeQtPath();
std::unique_ptr<PicturePath> makeNullPath();

}  // namespace mci

// How a picture is turned for display: the display matrix of its stream or
// frame (a phone's film held upright) read as quarter turns and mirrors.
// Pure values: any thread.
#pragma once

#include <QSize>
#include <cstdint>

extern "C" {
struct AVFrame;
struct AVStream;
}

namespace mci {

// The sample of the coded picture that each displayed one comes from: the
// displayed (x, y) reads coded column p = p0 + dpx * x + dpy * y and row
// q = q0 + dqx * x + dqy * y, each step -1, 0 or 1; the coded picture's
// size fixes p0 and q0.
struct Orientation {
  int dpx = 1, dpy = 0, dqx = 0, dqy = 1;

  bool kept() const { return dpx == 1 && dqy == 1; }
  bool transposed() const { return dpx == 0; }
  // The displayed size of a coded `size`.
  QSize turned(QSize size) const { return transposed() ? size.transposed() : size; }
  bool operator==(const Orientation&) const = default;
};

// A display matrix (FFmpeg's 3x3, 16.16 fixed point) as quarter turns and
// mirrors; a turn that is no multiple of 90 degrees, or no matrix, keeps the picture.
Orientation orientationOf(const std::int32_t* matrix);
// The stream's own matrix, else none.
Orientation orientationOf(const AVStream& stream);
// The frame's own matrix, if it carries one; else `fallback`.
Orientation orientationOf(const AVFrame& frame, Orientation fallback);

}  // namespace mci

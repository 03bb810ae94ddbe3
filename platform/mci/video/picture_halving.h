// A picture halved in both directions, each output pixel the mean of the
// two by two it stands for: what a shrink to half or less starts from, since
// libswscale's bilinear filter widens with the shrink and reads every source
// row and column through it, where a box over four pixels is a quarter of
// that work and filters as well against aliasing.
//
// Threads: none of its own; one caller at a time per target frame.
#pragma once

extern "C" {
struct AVFrame;
}

namespace mci {

// `to` becomes `from` at half its width and height (an odd last column or
// row left out), with the same format, range and colour space; its buffers
// are kept while the size and format stay. False when `from` is not 8-bit
// planar YUV of three planes, or memory runs out.
bool halve(const AVFrame& from, AVFrame& to);

}  // namespace mci

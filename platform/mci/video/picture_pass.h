// The pass a picture takes before libswscale when it must be shrunk to half
// or less, turned upright, or brought down from more than 8 bits on its way:
// one sweep over the decoded planes that halves (each output sample the mean
// of the two by two it stands for: libswscale's bilinear filter widens with
// the shrink and reads every source row and column through it, where a box
// over four samples is a quarter of that work and filters as well against
// aliasing), turns (each row read along the orientation's steps), and reads
// 9- to 16-bit samples as they are, writing 8 bits or, for what is mapped
// from HDR after it, keeping them.
//
// Threads: none of its own. preparePass() on one thread; passRows() of
// disjoint bands of the same plan on any threads at once.
#pragma once

#include "video/orientation.h"

extern "C" {
#include <libavutil/pixfmt.h>
struct AVFrame;
struct AVPixFmtDescriptor;
}

namespace mci {

// Planar YUV of three planes in native order, of one depth of 8 to 16 bits.
bool planarYuv(const AVPixFmtDescriptor& desc);
// The 8-bit planar YUV format of that chroma subsampling; NONE if none.
AVPixelFormat eightBitFormat(int log2ChromaW, int log2ChromaH);
// `frame` made `width` x `height` of `format`, its buffers kept when they already are.
bool ensureFrame(AVFrame& frame, int width, int height, AVPixelFormat format);

struct PassPlan {
  const AVFrame* from = nullptr;
  AVFrame* to = nullptr;
  Orientation turn;
  bool halve = false;
  bool keepDepth = false;
  int depth = 8, shift = 0;  // the source's bits, and how many of them are dropped
  int cw = 0, ch = 0;        // the result's chroma subsampling
  int chromaRows = 0;        // the result's, which passRows() counts in
};

// Readies `to` to become `from` turned by `turn`, halved when `halve` (an odd
// last column or row left out), at 8 bits or at its own depth when
// `keepDepth`, with the same range and colour space. False when `from` is not
// planar YUV, no format holds the result, or memory runs out.
bool preparePass(const AVFrame& from, AVFrame& to, Orientation turn, bool halve, bool keepDepth, PassPlan& plan);
// The result's chroma rows [first, end) and the luma rows they cover.
void passRows(const PassPlan& plan, int first, int end);

}  // namespace mci

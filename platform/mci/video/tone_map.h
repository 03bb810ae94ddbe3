// HDR pictures (PQ or HLG on BT.2020) mapped to an SDR BT.709 screen: the
// reference white (203 cd/m2, BT.2408) at the screen's white, the light
// above it compressed by BT.2390's EETF towards the film's own peak, and
// the gamut turned from BT.2020 to BT.709 in linear light (docs/architecture.md,
// "HDR on an SDR screen"). Every curve is a table built once per film; a
// pixel costs six lookups and integer arithmetic, in loops the compiler
// turns into vector code where no lookup stands in them.
//
// Threads: prepare() on one thread at a time (the scaler's); mapRows() of
// disjoint bands on any threads at once between two prepare()s.
#pragma once

#include <array>
#include <cstdint>

extern "C" {
struct AVFrame;
struct AVStream;
}

namespace mci {

class ToneMap {
 public:
  // The light the screen's white stands for, and the peak assumed of a film that names none.
  static constexpr double kReferenceWhite = 203.0;
  static constexpr double kDefaultPeak = 1000.0;
  // R'G'B' in kSignalSteps, the codes' scales to them in fixed point; light
  // a float, 1 at the screen's white.
  static constexpr int kSignalSteps = 4096;
  static constexpr int kCodeShift = 16;
  // The screen's curve by a light's float bits (tone_map.cpp): 24 octaves of 128 steps, and white.
  static constexpr int kScreenSteps = 24 * 128 + 1;

  // Whether `frame` is HDR this can map: PQ or HLG, planar YUV of 9 to 16 bits.
  static bool wanted(const AVFrame& frame);
  // The film's brightest light in cd/m2: the content light level, else the
  // mastering display's peak, else `fallback`.
  static double peakOf(const AVFrame& frame, double fallback);
  static double peakOf(const AVStream& stream, double fallback);

  // Readies the tables for `from`, and `to` to become it mapped to
  // full-range 8-bit BT.709 YUV of the same size and chroma layout; its
  // buffers are kept while those stay. False when `from` is not wanted() or
  // memory runs out.
  bool prepare(const AVFrame& from, AVFrame& to, double peak);
  // Maps the chroma rows [first, end) of `from` and the luma rows they cover into `to`.
  void mapRows(const AVFrame& from, AVFrame& to, int first, int end) const;
  // The chroma rows of `frame`, which mapRows() counts in.
  static int chromaRows(const AVFrame& frame);

 private:
  void prepareTables(int transfer, bool bt2020, double peak, int depth, bool fullRange);

  struct Key {
    int transfer = -1;
    bool bt2020 = false;
    double peak = 0;
    int depth = 0;
    bool fullRange = false;
    bool operator==(const Key&) const = default;
  };
  Key key_;
  // Whole words, which the lookups load without widening; together they stay in the first level cache.
  std::array<float, kSignalSteps> toLight_{};            // R'G'B' to light
  std::array<std::int32_t, kScreenSteps> toSignal_{};   // light to the screen's 8-bit R'G'B'
  std::array<float, 9> gamut_{};
  // Codes to signal steps in 1 << kCodeShift: luma's offset and scale, and
  // each chroma sample's share of R', G' and B'.
  std::int32_t top_ = 0, lumaOffset_ = 0, lumaScale_ = 0, chromaOffset_ = 0;
  std::int32_t crRed_ = 0, cbGreen_ = 0, crGreen_ = 0, cbBlue_ = 0;
};

}  // namespace mci

// HDR pictures (PQ or HLG on BT.2020) mapped to an SDR BT.709 screen: the
// reference white (203 cd/m2, BT.2408) at the screen's white, the light
// above it compressed by BT.2390's EETF towards the film's own peak, and
// the gamut turned from BT.2020 to BT.709 in linear light (docs/architecture.md,
// "HDR on an SDR screen"). Every curve is a table built once per film; a
// pixel costs lookups and one matrix.
//
// Threads: prepare() and map() on one thread at a time (the scaler's).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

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

  // Whether `frame` is HDR this can map: PQ or HLG, planar YUV of 9 to 16 bits.
  static bool wanted(const AVFrame& frame);
  // The film's brightest light in cd/m2: the content light level, else the
  // mastering display's peak, else `fallback`.
  static double peakOf(const AVFrame& frame, double fallback);
  static double peakOf(const AVStream& stream, double fallback);

  // `to` becomes `from` mapped to full-range 8-bit BT.709 YUV of the same
  // size and chroma layout; its buffers are kept while those stay. False
  // when `from` is not wanted() or memory runs out.
  bool map(const AVFrame& from, AVFrame& to, double peak);

 private:
  void prepare(int transfer, bool bt2020, double peak, int depth, bool fullRange);

  struct Key {
    int transfer = -1;
    bool bt2020 = false;
    double peak = 0;
    int depth = 0;
    bool fullRange = false;
    bool operator==(const Key&) const = default;
  };
  Key key_;
  // Integers all the way: R'G'B' in kSignalSteps, light in kLightOne.
  static constexpr int kSignalSteps = 4096;
  // The tables are small enough together to stay in the first level cache.
  static constexpr int kLightOne = 1 << 14;  // the screen's white
  static constexpr int kGamutShift = 14;
  std::array<std::uint16_t, kSignalSteps> toLight_{};    // R'G'B' to light
  std::array<std::uint8_t, kLightOne + 1> toSignal_{};   // light to the screen's 8-bit R'G'B'
  std::array<std::int32_t, 9> gamut_{};                  // in 1 << kGamutShift
  // Each sample's share of R', G' and B', in signal steps, by its code.
  std::vector<std::int16_t> luma_, crRed_, chromaGreen_, cbBlue_, crGreen_;
};

}  // namespace mci

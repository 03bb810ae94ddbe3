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
  static constexpr int kSignalSteps = 4096;  // the non-linear R'G'B' index
  static constexpr int kLightSteps = 65536;  // the linear light index
  std::array<float, kSignalSteps> toLight_{};  // R'G'B' to light, 1 at the screen's white
  std::vector<std::uint8_t> toSignal_;         // light to the screen's 8-bit R'G'B'
  std::array<float, 9> gamut_{};
  // Y'CbCr to R'G'B' in [0, 1]: offsets and scales of the samples, then the matrix's chroma terms.
  float yOffset_ = 0, yScale_ = 0, cOffset_ = 0, cScale_ = 0;
  float crR_ = 0, cbG_ = 0, crG_ = 0, cbB_ = 0;
};

}  // namespace mci

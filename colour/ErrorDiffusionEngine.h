#pragma once
// The one error-diffusion engine: every ditherer is this engine with its own kernel table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "colour/DitherEngine.h"

namespace leafloom {

/// One share of a kernel: `Weight` parts of a pixel's error go to the pixel `Ahead` columns
/// further in the scan direction (negative: behind it) and `Below` rows down.
struct DiffusionTap {
  std::int8_t Ahead;
  std::int8_t Below;
  std::int16_t Weight;
};

/// A kernel's taps and the divisor of their weights. Checked when the table is compiled: at most
/// kMostTaps taps, none more than kMostRows - 1 rows down or kMostReach columns aside, the taps
/// of the current row ahead of the pixel (the pixels behind it are done), and weights that are
/// positive and sum to the divisor, 2 to 2048, so that no error is lost or made up and the
/// received sums stay within 255 divisors (the range the rounding is exact for).
struct DiffusionKernel {
  static constexpr std::size_t kMostTaps = 16;
  static constexpr int kMostRows = 4;
  static constexpr int kMostReach = 4;

  consteval DiffusionKernel(std::span<const DiffusionTap> taps, std::int32_t divisor)
      : Taps(taps), Divisor(divisor) {
    std::int32_t weights = 0;
    for (const DiffusionTap& tap : taps) {
      if (tap.Below < 0 || tap.Below >= kMostRows || tap.Ahead < -kMostReach ||
          tap.Ahead > kMostReach || (tap.Below == 0 && tap.Ahead <= 0) || tap.Weight <= 0)
        throw "a tap outside the kernel's reach";
      weights += tap.Weight;
    }
    if (taps.empty() || taps.size() > kMostTaps || weights != divisor || divisor < 2 ||
        divisor > 2048)
      throw "a kernel whose weights do not make up its divisor";
  }

  std::span<const DiffusionTap> Taps;
  std::int32_t Divisor;
};

namespace detail {

/// The received sums of one pixel: red, green, blue and an unused lane, so that a share reaches
/// all three channels in one vector operation.
typedef std::int32_t ErrorLanes __attribute__((vector_size(16)));

/// Divides received sums by a kernel's divisor, rounded, without a division instruction: the
/// sums are biased to be non-negative and multiplied by a 32-bit fixed-point reciprocal rounded
/// up, which is exact while the biased sum times the reciprocal's excess (below the divisor)
/// stays under 2^32: biased sums below 512 divisors and divisors up to 2048 keep it so.
class ShareDivisor {
 public:
  explicit ShareDivisor(std::int32_t divisor);

  /// Every lane: (sum + divisor / 2) / divisor, the quotient truncated toward zero; |sum| at
  /// most 255 divisors.
  ErrorLanes RoundedShares(ErrorLanes sums) const;

 private:
  // In every lane, ready for the vector operations.
  ErrorLanes half_;
  ErrorLanes towardZero_;  // added to negative sums, so that rounding down truncates them
  ErrorLanes bias_;        // 256 divisors: no biased sum is negative
  ErrorLanes reciprocal_;  // unsigned
};

/// values + RoundedShares(sums), every lane clamped to 0-255.
ErrorLanes CorrectedChannels(ErrorLanes values, ErrorLanes sums, const ShareDivisor& divisor);

}  // namespace detail

/// Serpentine error diffusion over a kernel table. The error rows (the current one and those
/// below it) hold, per column, the undivided sums received so far, each divided once when its
/// pixel is read; the rows are wider than the raster by the kernel's reach at both ends, so
/// shares pushed past the row ends land in entries that are never read. They are allocated once
/// and rotated, cleared, as the scan moves down.
class ErrorDiffusionEngine : public TDitherEngine {
 public:
  /// Raises EOutOfMemory when the error rows cannot be allocated. The lookup and the kernel's
  /// taps are borrowed and must outlive the engine (the ditherers' tables are static).
  ErrorDiffusionEngine(std::int32_t rowLength, TColorLookup& matcher,
                       const DiffusionKernel& kernel);

  std::uint8_t MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                        std::uint8_t& outRed, std::uint8_t& outGreen, std::uint8_t& outBlue) final;
  void StartNextRow() final;

 private:
  // Points every tap at its entry for column 0 in the current direction and rows.
  void AimTaps();

  // A tap as the pixel loop uses it: its weight in every lane and its entry for column 0.
  struct AimedTap {
    detail::ErrorLanes Weight;
    detail::ErrorLanes* Target;
  };

  detail::ShareDivisor Divisor;
  std::span<const DiffusionTap> Taps;
  std::array<AimedTap, DiffusionKernel::kMostTaps> Aimed{};
  std::int32_t Margin = 0;
  int Depth = 1;
  std::size_t RowEntries;
  std::vector<detail::ErrorLanes> Storage;
  std::array<detail::ErrorLanes*, DiffusionKernel::kMostRows> Rows{};  // [0] the current row
};

}  // namespace leafloom

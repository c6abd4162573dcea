#pragma once
// What the error-diffusion engines share: the rounding of a received sum and the error rows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace leafloom::detail {

/// value + (sum + divisor / 2) / divisor, the quotient truncated toward zero, clamped to 0-255.
inline std::uint8_t CorrectChannel(std::uint8_t value, std::int32_t sum, std::int32_t divisor) {
  const std::int32_t corrected = value + (sum + divisor / 2) / divisor;
  return static_cast<std::uint8_t>(corrected < 0 ? 0 : corrected > 255 ? 255 : corrected);
}

/// The error rows of a row-buffer engine: `depth` rows (the current one and those below it) of
/// three channels each, every row `margin` entries wider at both ends than the raster, so that
/// shares pushed past the row ends land in edge entries that are never read. Allocated once;
/// moving to the next row rotates the rows instead of allocating.
class ErrorRowRing {
 public:
  /// Raises EOutOfMemory when the rows cannot be allocated.
  ErrorRowRing(std::int32_t rowLength, int depth, int margin);
  ErrorRowRing(const ErrorRowRing&) = delete;
  ErrorRowRing& operator=(const ErrorRowRing&) = delete;

  /// Row `level` (0 current, 1 next, ...) of channel 0 red, 1 green, 2 blue; entry x + margin
  /// belongs to column x.
  std::int32_t* Row(int level, int channel) const {
    return rows_[static_cast<std::size_t>(3 * level + channel)];
  }
  /// Clears the current rows and moves them to the bottom; every other row moves up one level.
  void Rotate();

 private:
  std::vector<std::int32_t> storage_;
  std::array<std::int32_t*, 12> rows_{};
  int depth_;
  std::size_t rowSize_;
};

}  // namespace leafloom::detail

#pragma once
// Floyd–Steinberg error diffusion: 7/16 to the next pixel, 3/16, 5/16 and 1/16 to the row below.

#include <array>
#include <cstdint>
#include <vector>

#include "colour/DitherEngine.h"

namespace leafloom {

class TFloydSteinbergDitherer : public TDitherEngine {
 public:
  TFloydSteinbergDitherer(std::int32_t rowLength, TColorLookup& matcher);
  std::uint8_t MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                        std::uint8_t& outRed, std::uint8_t& outGreen,
                        std::uint8_t& outBlue) override;
  void StartNextRow() override;

 private:
  // One row per channel of RowLength + 2 entries; entry k belongs to column k - 1, entries 0
  // and RowLength + 1 take the shares that fall past the row ends. An entry holds the finished
  // (undivided) sum for the next row until the pixel of its column has read it.
  std::array<std::vector<std::int32_t>, 3> ErrorRows;
  std::int32_t RowPosition = 0;  // entry of the column behind the current pixel
  std::array<std::int32_t, 3> RowCarry{};
  std::array<std::int32_t, 3> PendingBelow{};
  std::array<std::int32_t, 3> PendingBehind{};
};

}  // namespace leafloom

#pragma once
// Burkes error diffusion: 8/32 and 4/32 along the row, 2, 4, 8, 4, 2 thirty-seconds below.

#include <cstdint>

#include "colour/DitherEngine.h"
#include "colour/ErrorDiffusion.h"

namespace leafloom {

class TBurkesDitherer final : public TDitherEngine {
 public:
  TBurkesDitherer(std::int32_t rowLength, TColorLookup& matcher);
  std::uint8_t MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                        std::uint8_t& outRed, std::uint8_t& outGreen,
                        std::uint8_t& outBlue) override;
  void StartNextRow() override;

 private:
  detail::ErrorRowRing ErrorRows;
  std::int32_t RowPosition = 2;
  std::int32_t DoubleStep = 2;
};

}  // namespace leafloom

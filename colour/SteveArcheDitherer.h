#pragma once
// Stevenson–Arce error diffusion: a kernel seven pixels wide and four rows deep, divisor 200.

#include <cstdint>

#include "colour/DitherEngine.h"
#include "colour/ErrorDiffusion.h"

namespace leafloom {

class TSteveArcheDitherer final : public TDitherEngine {
 public:
  TSteveArcheDitherer(std::int32_t rowLength, TColorLookup& matcher);
  std::uint8_t MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                        std::uint8_t& outRed, std::uint8_t& outGreen,
                        std::uint8_t& outBlue) override;
  void StartNextRow() override;

 private:
  detail::ErrorRowRing ErrorRows;
  std::int32_t RowPosition = 3;
  std::int32_t DoubleStep = 2;
  std::int32_t TripleStep = 3;
};

}  // namespace leafloom

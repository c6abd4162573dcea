#pragma once
// Floyd–Steinberg error diffusion: 7/16 to the next pixel, 3/16, 5/16 and 1/16 to the row below.

#include <cstdint>

#include "colour/ErrorDiffusionEngine.h"

namespace leafloom {

class TFloydSteinbergDitherer final : public ErrorDiffusionEngine {
 public:
  // Laid out as the kernel falls around the pixel at {0, 0}: {columns ahead, rows below, weight}.
  // clang-format off
  static constexpr DiffusionTap kTaps[] = {
                                {1, 0, 7},
      {-1, 1, 3},  {0, 1, 5},   {1, 1, 1}};
  // clang-format on
  static constexpr DiffusionKernel kKernel{kTaps, 16};

  TFloydSteinbergDitherer(std::int32_t rowLength, TColorLookup& matcher)
      : ErrorDiffusionEngine(rowLength, matcher, kKernel) {}
};

}  // namespace leafloom

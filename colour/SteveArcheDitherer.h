#pragma once
// Stevenson–Arce error diffusion: a kernel seven pixels wide and four rows deep, divisor 200.

#include <cstdint>

#include "colour/ErrorDiffusionEngine.h"

namespace leafloom {

class TSteveArcheDitherer final : public ErrorDiffusionEngine {
 public:
  // Laid out as the kernel falls around the pixel at {0, 0}: {columns ahead, rows below, weight}.
  // clang-format off
  static constexpr DiffusionTap kTaps[] = {
                                                                       {2, 0, 32},
      {-3, 1, 12},              {-1, 1, 26},              {1, 1, 30},               {3, 1, 16},
                   {-2, 2, 12},              {0, 2, 26},               {2, 2, 12},
      {-3, 3, 5},               {-1, 3, 12},              {1, 3, 12},               {3, 3, 5}};
  // clang-format on
  static constexpr DiffusionKernel kKernel{kTaps, 200};

  TSteveArcheDitherer(std::int32_t rowLength, TColorLookup& matcher)
      : ErrorDiffusionEngine(rowLength, matcher, kKernel) {}
};

}  // namespace leafloom

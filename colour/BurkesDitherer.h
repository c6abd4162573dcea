#pragma once
// Burkes error diffusion: 8/32 and 4/32 along the row, 2, 4, 8, 4, 2 thirty-seconds below.

#include <cstdint>

#include "colour/ErrorDiffusionEngine.h"

namespace leafloom {

class TBurkesDitherer final : public ErrorDiffusionEngine {
 public:
  // Laid out as the kernel falls around the pixel at {0, 0}: {columns ahead, rows below, weight}.
  // clang-format off
  static constexpr DiffusionTap kTaps[] = {
                                             {1, 0, 8},   {2, 0, 4},
      {-2, 1, 2},  {-1, 1, 4},  {0, 1, 8},   {1, 1, 4},   {2, 1, 2}};
  // clang-format on
  static constexpr DiffusionKernel kKernel{kTaps, 32};

  TBurkesDitherer(std::int32_t rowLength, TColorLookup& matcher)
      : ErrorDiffusionEngine(rowLength, matcher, kKernel) {}
};

}  // namespace leafloom

#pragma once
// Error diffusion over kernels five pixels wide and three rows deep: Stucki, Sierra (three-row
// form) and Jarvis–Judice–Ninke.

#include <cstdint>

#include "colour/ErrorDiffusionEngine.h"

namespace leafloom {

class T5by3Ditherer : public ErrorDiffusionEngine {
 protected:
  T5by3Ditherer(std::int32_t rowLength, TColorLookup& matcher, const DiffusionKernel& kernel)
      : ErrorDiffusionEngine(rowLength, matcher, kernel) {}
};

// Each kernel is laid out as it falls around the pixel at {0, 0}: {columns ahead, rows below,
// weight}.

class TStuckiDitherer final : public T5by3Ditherer {
 public:
  // clang-format off
  static constexpr DiffusionTap kTaps[] = {
                                             {1, 0, 8},   {2, 0, 4},
      {-2, 1, 2},  {-1, 1, 4},  {0, 1, 8},   {1, 1, 4},   {2, 1, 2},
      {-2, 2, 1},  {-1, 2, 2},  {0, 2, 4},   {1, 2, 2},   {2, 2, 1}};
  // clang-format on
  static constexpr DiffusionKernel kKernel{kTaps, 42};

  TStuckiDitherer(std::int32_t rowLength, TColorLookup& matcher)
      : T5by3Ditherer(rowLength, matcher, kKernel) {}
};

class TSierraDitherer final : public T5by3Ditherer {
 public:
  // clang-format off
  static constexpr DiffusionTap kTaps[] = {
                                             {1, 0, 5},   {2, 0, 3},
      {-2, 1, 2},  {-1, 1, 4},  {0, 1, 5},   {1, 1, 4},   {2, 1, 2},
                   {-1, 2, 2},  {0, 2, 3},   {1, 2, 2}};
  // clang-format on
  static constexpr DiffusionKernel kKernel{kTaps, 32};

  TSierraDitherer(std::int32_t rowLength, TColorLookup& matcher)
      : T5by3Ditherer(rowLength, matcher, kKernel) {}
};

class TJaJuNiDitherer final : public T5by3Ditherer {
 public:
  // clang-format off
  static constexpr DiffusionTap kTaps[] = {
                                             {1, 0, 7},   {2, 0, 5},
      {-2, 1, 3},  {-1, 1, 5},  {0, 1, 7},   {1, 1, 5},   {2, 1, 3},
      {-2, 2, 1},  {-1, 2, 3},  {0, 2, 5},   {1, 2, 3},   {2, 2, 1}};
  // clang-format on
  static constexpr DiffusionKernel kKernel{kTaps, 48};

  TJaJuNiDitherer(std::int32_t rowLength, TColorLookup& matcher)
      : T5by3Ditherer(rowLength, matcher, kKernel) {}
};

}  // namespace leafloom

#pragma once
// An axis-aligned rectangle in pixels; Right and Bottom lie just outside it.

#include <cstdint>

namespace leafloom {

struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

}  // namespace leafloom

#pragma once
// How hard the optimiser works; its own header so that settings can name it without the
// optimiser.

#include <cstdint>

namespace leafloom {

enum class OptimizeLevel : std::uint8_t {
  Crop,  ///< cropping and tables; transparency only where a screen shows nothing
  Full,  ///< also unchanged pixels as transparency where that is shorter
  Max,   ///< as Full, and a slower search for shorter code streams
};

}  // namespace leafloom

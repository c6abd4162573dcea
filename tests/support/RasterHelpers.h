#pragma once
// Small rasters built pixel by pixel, for the suites that check what the raster, colour and
// frame code does with exact colours.

#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

namespace leafloom::testsupport {

/// A colour value as the rasters take and give it: 0x00BBGGRR.
constexpr std::uint32_t Rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>(r | (g << 8) | (b << 16));
}

/// Sets pixel (x, y) of a 24-bit or 32-bit raster (stored blue, green, red) to a colour value.
void PutPixel(TBitmap& bitmap, int x, int y, std::uint32_t color);

/// A one-row 24-bit raster holding these colour values from the left.
TBitmap Row24(const std::vector<std::uint32_t>& colors);

}  // namespace leafloom::testsupport

/*
 * Writes exact colours into raster bytes for tests, one pixel at a time.
 */
#include "tests/support/RasterHelpers.h"

namespace leafloom::testsupport {

void PutPixel(TBitmap& bitmap, int x, int y, std::uint32_t color) {
  const int bytes = bitmap.PixelFormat() == TPixelFormat::Bits24 ? 3 : 4;
  std::uint8_t* p = bitmap.ScanLine(y) + bytes * x;
  // Rgb(1, 2, 3) is 0x030201 and lands as bytes 3, 2, 1, blue first; the fourth byte of a 32-bit
  // pixel is left as it was.
  p[0] = static_cast<std::uint8_t>(color >> 16);
  p[1] = static_cast<std::uint8_t>(color >> 8);
  p[2] = static_cast<std::uint8_t>(color);
}

TBitmap Row24(const std::vector<std::uint32_t>& colors) {
  TBitmap bitmap(static_cast<std::int32_t>(colors.size()), 1, TPixelFormat::Bits24);
  for (std::size_t x = 0; x < colors.size(); ++x)
    PutPixel(bitmap, static_cast<int>(x), 0, colors[x]);
  return bitmap;
}

}  // namespace leafloom::testsupport

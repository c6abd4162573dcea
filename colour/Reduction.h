#pragma once
// The colour-reduction driver: any raster to an 8-bit raster on a palette of at most 256 colours.

#include <cstdint>
#include <memory>

#include "platform/Bitmap.h"
#include "platform/Palette.h"

namespace leafloom {

/// Reduction modes (the palette and the lookup to use).
enum TReductionMode : std::uint8_t {
  KeepTrueColor = 0,
  SystemDefaultPalette = 1,
  ScreenHalftonePalette = 2,
  FourGrayPalette = 3,
  BlackWhitePalette = 4,
  GrayRampPalette = 5,
  WebCubePalette = 6,
  OctreeColors = 7,
  OctreeWithSystemColors = 8,
  CallerPalette = 9,
};

/// Dither modes (the pixel engine to use).
enum TDitherMode : std::uint8_t {
  NoDiffusion = 0,
  FloydSteinbergDiffusion = 1,
  StuckiDiffusion = 2,
  SierraDiffusion = 3,
  JarvisJudiceNinkeDiffusion = 4,
  StevensonArceDiffusion = 5,
  BurkesDiffusion = 6,
};

/// The web cube index of each pixel of a row of blue, green, red pixels that stand
/// `pixelBytes` apart (3 for 24 bits, 4 for 32): what the web cube reduction without error
/// diffusion gives.
void MapRowToWebCube(const std::uint8_t* pixels, std::int32_t pixelBytes, std::uint8_t* indices,
                     std::int32_t width);

/// Reduces `source` and returns a new raster that the caller owns: 8 bits on the mode's palette,
/// a 24-bit copy for mode 0, or empty when the modes name nothing (reduction above 9, dither
/// above 6) or the palette has no entries. Every mode but 0 converts `source` itself to 24 bits.
/// `reductionBits` is used by mode 7 (1 << (bits & 31) colours; above 256 raises ERangeError);
/// `callerPalette` by mode 9 (copied; may be none). A source of width or height 0 raises
/// GIFException "Invalid image dimensions" from every reducing mode.
std::unique_ptr<TBitmap> ReduceToPalette(TBitmap& source, std::uint8_t reductionMode,
                                         std::uint8_t ditherMode, std::int32_t reductionBits,
                                         const TPalette* callerPalette);

}  // namespace leafloom

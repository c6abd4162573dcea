#pragma once
// The screen an animation is shown on, as every walker, the optimiser and the window hold it:
// its pixels, the disposal codes a frame may ask for, where a frame lands on it and whether a
// frame shows the same whatever came before it.

#include <algorithm>
#include <cstdint>

#include "gif/stream/Records.h"

namespace leafloom {

/// A pixel of the screen: red in the low byte, then green, blue and alpha (0: nothing drawn).
using ScreenPixel = std::uint32_t;

/// A drawn pixel of this colour.
constexpr ScreenPixel OpaquePixel(const ColorTriple& colour) {
  return ScreenPixel{colour.Red} | (ScreenPixel{colour.Green} << 8) |
         (ScreenPixel{colour.Blue} << 16) | 0xFF000000u;
}

/// True where something was drawn.
constexpr bool Drawn(ScreenPixel pixel) { return (pixel >> 24) != 0; }

/// The colour of a drawn pixel.
constexpr ColorTriple ColorOf(ScreenPixel pixel) {
  return {static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8),
          static_cast<std::uint8_t>(pixel >> 16)};
}

/// The disposals a graphic control block may ask for (0, none, is left in place as 1 is).
inline constexpr std::uint8_t kLeaveInPlace = 1;
inline constexpr std::uint8_t kRestoreBackground = 2;
inline constexpr std::uint8_t kRestorePrevious = 3;

/// The disposal a frame asks for: its control's, 0 without one.
constexpr std::uint8_t DisposalOf(const GraphicControlRecord* control) {
  return control != nullptr ? control->Disposal : 0;
}

/// True for a disposal that takes the frame back before the next one (empties its area or
/// restores what was there).
constexpr bool TakesBack(std::uint8_t disposal) {
  return disposal == kRestoreBackground || disposal == kRestorePrevious;
}

/// The part of the screen a frame covers: its placement clipped to the screen (empty where it
/// lies beyond it).
struct ScreenArea {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr std::int32_t Width() const { return Right - Left; }
  constexpr std::int32_t Height() const { return Bottom - Top; }
  constexpr bool Empty() const { return Width() <= 0 || Height() <= 0; }
};

constexpr ScreenArea ClipToScreen(const ImagePlacement& place, std::int32_t width,
                                  std::int32_t height) {
  return {std::min<std::int32_t>(place.Left, width), std::min<std::int32_t>(place.Top, height),
          std::min<std::int32_t>(place.Left + place.Width, width),
          std::min<std::int32_t>(place.Top + place.Height, height)};
}

/// True for a frame that covers the whole screen and draws every pixel of it (no transparent
/// index): it shows the same whatever came before it, so a walk may start there.
constexpr bool CoversScreen(const ImagePlacement& place, const GraphicControlRecord* control,
                            std::int32_t width, std::int32_t height) {
  return place.Left == 0 && place.Top == 0 && place.Width >= width && place.Height >= height &&
         !(control != nullptr && control->Transparent);
}

}  // namespace leafloom

#pragma once
// The fixed palettes of the colour reduction, and the check of system handles.

#include <memory>

#include "platform/Palette.h"

namespace leafloom {

/// The 216-colour web cube: entry 36 r + 6 g + b is (51 r, 51 g, 51 b), flag 0.
std::unique_ptr<TPalette> BuildWebPalette();
/// 256 greys: entry n is (n, n, n), flag kNoCollapse.
std::unique_ptr<TPalette> BuildGrayRampPalette();
/// Black, white; flag kNoCollapse.
std::unique_ptr<TPalette> BuildBlackWhitePalette();
/// Black, (128, 128, 128), (192, 192, 192), white; flag kNoCollapse.
std::unique_ptr<TPalette> BuildFourGrayPalette();
/// The screen's halftone palette: TPalette::CreateHalftone() (web cube, then 40 greys).
std::unique_ptr<TPalette> BuildScreenHalftonePalette();

/// Raises EOutOfResources with the text of the last system error (errno, at most 256
/// characters), or "Out of system resources" when there is none.
[[noreturn]] void RaiseSystemHandleError();

/// Returns a non-null handle unchanged; a null handle raises through RaiseSystemHandleError.
template <class T>
T* RequireSystemHandle(T* handle) {
  if (handle == nullptr) RaiseSystemHandleError();
  return handle;
}

}  // namespace leafloom

#include "tests/support/GifComposite.h"

#include <algorithm>

namespace leafloom::testsupport {

// Written as a loop over every pixel, without the walker's shortcuts (a colour lookup per
// frame, clipped row spans, the saved area kept between frames), so that the two share no
// mistake.
std::vector<std::vector<CompositePixel>> Composite(const DecodedGif& gif) {
  const int width = gif.ScreenWidth, height = gif.ScreenHeight;
  // Browsers start from an empty screen, whatever the background index says.
  std::vector<CompositePixel> screen(static_cast<std::size_t>(width) * height, 0);
  std::vector<std::vector<CompositePixel>> shown;
  for (const auto& frame : gif.Frames) {
    const std::vector<CompositePixel> before = screen;
    const auto& table = frame.LocalColors.empty() ? gif.GlobalColors : frame.LocalColors;
    for (int y = 0; y < frame.Height; ++y)
      for (int x = 0; x < frame.Width; ++x) {
        const int sx = frame.Left + x, sy = frame.Top + y;
        if (sx >= width || sy >= height) continue;
        const int index = frame.Indices[static_cast<std::size_t>(y) * frame.Width + x];
        if (index == frame.TransparentIndex) continue;
        CompositePixel pixel = 0xFF000000u;
        if (static_cast<std::size_t>(index) < table.size())
          pixel |= table[index][0] | (table[index][1] << 8) | (table[index][2] << 16);
        screen[static_cast<std::size_t>(sy) * width + sx] = pixel;
      }
    shown.push_back(screen);
    for (int y = frame.Top; y < std::min(frame.Top + frame.Height, height); ++y)
      for (int x = frame.Left; x < std::min(frame.Left + frame.Width, width); ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * width + x;
        if (frame.Disposal == 2) screen[at] = 0;
        if (frame.Disposal == 3) screen[at] = before[at];
      }
  }
  return shown;
}

}  // namespace leafloom::testsupport

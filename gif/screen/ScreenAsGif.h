#pragma once
// Screens written as GIF streams with the record writers: a page as a picture of its own (the
// clipboard's, a download's), and a screen as frames that rebuild it on an empty one (what a walk
// replays to start in the middle of a book).

#include <cstdint>
#include <span>
#include <vector>

#include "gif/screen/Screen.h"

namespace leafloom {

/// A GIF of one frame that shows the screen on white (pixels where nothing is drawn show
/// white): its own colours where they are at most 256, otherwise reduced to 256 by the octree.
std::vector<std::uint8_t> PageAsGif(std::span<const ScreenPixel> screen, std::uint16_t width,
                                    std::uint16_t height);

/// Frames (graphic control and image blocks, no head) that draw `screen` on an empty one: each
/// up to 255 of its colours, the rest of it transparent, nothing disposed of; pixels that show
/// nothing stay empty. `frames` takes their number.
std::vector<std::uint8_t> ScreenAsFrames(std::span<const ScreenPixel> screen, std::uint16_t width,
                                         std::uint16_t height, std::int64_t& frames);

}  // namespace leafloom

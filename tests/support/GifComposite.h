#pragma once
// The screens a browser shows for a GIF, composited plainly from giflib's raw frames, so that
// our frame walker can be held against an independent decoding by the same rules.

#include <cstdint>
#include <vector>

#include "tests/support/GifDecode.h"

namespace leafloom::testsupport {

/// A screen pixel as the frame walker gives it: red in the low byte, then green, blue and alpha
/// (0: nothing drawn).
using CompositePixel = std::uint32_t;

/// The screen after each frame, rows from the top: an empty screen to start; the transparent
/// index draws nothing; an index past the table is black; frames are clipped to the screen;
/// after a frame, disposal 2 empties its area and disposal 3 puts back what was under it.
std::vector<std::vector<CompositePixel>> Composite(const DecodedGif& gif);

}  // namespace leafloom::testsupport

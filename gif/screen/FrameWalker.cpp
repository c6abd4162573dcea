/*
 * Turns each image of the frame sequence into a drawn screen: Next reads the image's indices
 * through one reused decoder and buffer, records what is known of the frame, then has the
 * compositor, sized from the screen at construction, draw it.
 */
#include "gif/screen/FrameWalker.h"

namespace leafloom {

FrameWalker::FrameWalker(TStream& stream, ReaderLimits limits, ReaderWarnings warnings)
    : frames_(stream, limits, std::move(warnings)) {
  // The screen is checked before the compositor is made, so an oversized screen raises before any
  // screen memory is taken.
  frames_.RequireScreenWithinLimits();
  compositor_.emplace(Screen().Width, Screen().Height);
  // The number stays -1 until the first Next, so Frame() read before any walk shows no real frame.
  frame_.Number = -1;
}

bool FrameWalker::Next() {
  if (!frames_.Next()) return false;
  const ImageRecord& image = frames_.Image();
  const std::span<const ColorTriple> table = frames_.Table();
  // What the data does not reach shows the background index, as a loaded document has it.
  const LZWStatus status = frames_.ReadIndices(decoder_, indices_, Screen().BackgroundIndex);
  const GraphicControlRecord* control = frames_.Control();
  frame_.Number = frames_.Number();
  frame_.Place = image.Place;
  frame_.TableSize = static_cast<std::int32_t>(table.size());
  frame_.LocalTable = image.LocalTable.Present();
  frame_.Control = control ? std::optional(*control) : std::nullopt;
  frame_.Status = status;
  compositor_->Draw(image.Place, indices_, table, control);
  return true;
}

}  // namespace leafloom

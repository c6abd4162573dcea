/*
 * Walks a GIF stream one frame at a time: the constructor reads the header, keeps its own copy of
 * the global table and sizes a compositor to the logical screen. Each Next reads on to the next
 * image, decodes it with its local or the global table and draws it onto the compositor. Reading
 * stops at the first block that is not an image, and trailer_ records whether that block was the
 * trailer.
 */
#include "gif/FrameWalker.h"

#include "platform/Errors.h"

namespace leafloom {

FrameWalker::FrameWalker(TStream& stream, ReaderLimits limits, ReaderWarnings warnings)
    : reader_(stream, limits, std::move(warnings)) {
  version_ = reader_.ReadHead(screen_);
  globalTable_.assign(screen_.GlobalTable.Entries.begin(), screen_.GlobalTable.Entries.end());
  screen_.GlobalTable.Entries = globalTable_;
  // Widened to 64 bits, since 65535 x 65535 pixels overflows a 32-bit int.
  const std::int64_t pixels = std::int64_t{screen_.Width} * screen_.Height;
  if (pixels > limits.MostImagePixels)
    RaiseGifError("Image too large: " + std::to_string(screen_.Width) + " x " +
                  std::to_string(screen_.Height) + " pixels");
  compositor_.emplace(screen_.Width, screen_.Height);
  // Starts at -1 so that the first frame read is numbered 0.
  frame_.Number = -1;
}

bool FrameWalker::Next() {
  if (ended_) return false;
  std::optional<GraphicControlRecord> control;
  const GIFBlock block = ReadToImage(reader_, control, loopCount_);
  if (block != GIFBlock::Image) {
    trailer_ = block == GIFBlock::Trailer;
    ended_ = true;
    return false;
  }
  const ImageRecord image = reader_.ReadImageHead();
  const bool local = image.LocalTable.Present();
  const std::span<const ColorTriple> table =
      local ? image.LocalTable.Entries : std::span<const ColorTriple>(globalTable_);
  // What the data does not reach shows the background index, as a loaded document has it.
  const LZWStatus status =
      reader_.ReadImageData(image, decoder_, indices_, screen_.BackgroundIndex);
  frame_.Number += 1;
  frame_.Place = image.Place;
  frame_.TableSize = static_cast<std::int32_t>(table.size());
  frame_.LocalTable = local;
  frame_.Control = control;
  frame_.Status = status;
  compositor_->Draw(image.Place, indices_, table, control ? &*control : nullptr);
  return true;
}

}  // namespace leafloom

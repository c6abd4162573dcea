#pragma once
// The logical screen as browsers show it while an animation plays: it starts empty, each frame
// is drawn over it (clipped to it, its transparent index drawing nothing) and, before the next
// frame, the area the frame covered is disposed of as the frame asked. The frame walker draws
// the frames it reads here; a loaded document's frames can be drawn alike.

#include <cstdint>
#include <span>
#include <vector>

#include "gif/screen/Screen.h"
#include "gif/stream/Records.h"

namespace leafloom {

class ScreenCompositor {
 public:
  /// An empty screen; the caller has checked that width x height pixels may be held.
  ScreenCompositor(std::uint16_t width, std::uint16_t height);

  /// Disposes of the frame drawn before, then draws this one: indices are the frame's width x
  /// height, row after row; an index the table lacks shows black. control is the graphic
  /// control block in front of the frame, or none.
  void Draw(const ImagePlacement& place, std::span<const std::uint8_t> indices,
            std::span<const ColorTriple> table, const GraphicControlRecord* control);

  /// The screen as it shows after the last frame drawn, row after row.
  std::span<const ScreenPixel> Pixels() const { return canvas_; }

 private:
  void ApplyPendingDisposal();

  std::int32_t width_;
  std::int32_t height_;
  std::vector<ScreenPixel> canvas_;
  std::vector<ScreenPixel> saved_;  // the frame's area before it, for "restore to previous"
  // The disposal the last frame asks for before the next one is drawn, and its clipped area.
  std::uint8_t pendingDisposal_ = 0;
  ScreenArea area_;
};

}  // namespace leafloom

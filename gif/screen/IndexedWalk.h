#pragma once
// Walking a GIF whose screen can be kept as indices into one list of colours: its first image
// covers the screen and draws every pixel, and no frame is disposed of other than by leaving it
// (disposal 0 or 1). Every screen then shows a colour at every pixel, so a byte per pixel (the
// colour's place in the list) holds it: four times less to draw, compare and digest than the
// colours themselves, and the same screens, as two colours are never one entry of the list.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gif/stream/FrameSequence.h"
#include "gif/stream/LZWDecoder.h"

namespace leafloom {

class TStream;

class IndexedWalk {
 public:
  /// Reads the head (raising what GIFRecordReader::ReadHead raises, and "Image too large: W x H
  /// pixels" for a screen beyond the limit). colours: at most 256, each once; the caller keeps
  /// them. The stream is borrowed.
  IndexedWalk(TStream& stream, std::span<const ColorTriple> colours, ReaderLimits limits = {});

  const LogicalScreenRecord& Screen() const { return frames_.Screen(); }
  /// Reads on to the next image and draws it; false once the stream ends. Raises GIFException
  /// "Cannot walk by indices: ..." for what the screen cannot hold as indices (a first image
  /// that leaves a pixel empty, a disposal that empties or restores, a colour not in the list,
  /// damaged image data).
  bool Next();
  /// The screen after the image, as places in the list, row after row.
  std::span<const std::uint8_t> Pixels() const { return canvas_; }
  /// The delay of the graphic control block in front of the image, 0 without one.
  std::uint16_t Delay() const { return delay_; }
  /// The last loop block's count the walk has passed.
  std::optional<std::uint16_t> LoopCount() const { return frames_.LoopCount(); }

 private:
  void Draw(const ImageRecord& image, const GraphicControlRecord* control);
  void MapTable(std::span<const ColorTriple> table);

  FrameSequence frames_;
  LZWDecoder decoder_;
  std::span<const ColorTriple> colours_;
  std::vector<std::uint8_t> canvas_;
  std::vector<std::uint8_t> indices_;
  // Each index of the table last mapped: its place in the list, and whether it has one.
  std::vector<ColorTriple> mappedTable_;
  bool mapped_ = false;
  std::array<std::uint8_t, 256> place_{};
  std::array<std::uint8_t, 256> unplaced_{};
  std::uint16_t delay_ = 0;
  bool first_ = true;
};

}  // namespace leafloom

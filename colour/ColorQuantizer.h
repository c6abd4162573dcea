#pragma once
// The octree colour quantizer: a palette of at most a given number of colours fitted to one
// raster.

#include <array>
#include <cstdint>
#include <memory>

#include "colour/DIB.h"
#include "platform/Palette.h"

namespace leafloom {

class TOctreeNode {
 public:
  virtual ~TOctreeNode() = default;

  bool LeafFlag = false;
  // 64 bits: one leaf of a large bright raster passes 2^31 (8.4 million pixels of 255 do), and
  // a raster of 65535 x 65535 has more pixels than 32 bits count.
  std::int64_t PixelTotal = 0;
  std::int64_t SumRed = 0;
  std::int64_t SumGreen = 0;
  std::int64_t SumBlue = 0;
  TOctreeNode* NextReducible = nullptr;  ///< next non-leaf of the same level not yet reduced
  std::array<std::unique_ptr<TOctreeNode>, 8> ChildNodes;
};

class TColorQuantizer {
 public:
  /// At most colorLimit leaves; new leaves are made at level leafDepth (8: one per colour).
  TColorQuantizer(std::int32_t colorLimit, std::int32_t leafDepth);
  virtual ~TColorQuantizer() = default;
  TColorQuantizer(const TColorQuantizer&) = delete;
  TColorQuantizer& operator=(const TColorQuantizer&) = delete;

  /// Counts every pixel of a 24-bit reader's raster, reducing the tree whenever it has more
  /// leaves than ColorLimit. Counts and sums are 64-bit, far more than any raster can fill;
  /// one that would overflow still raises EIntOverflow.
  void AddRasterColors(TDIBReader& reader);
  /// Writes the leaves' average colours (blue, green, red, 0) in tree order from entry 0 on;
  /// raises ERangeError past entry 255.
  void CollectColors(std::array<std::uint8_t, 256 * 4>& colors) const;

  std::int32_t LeafTotal() const { return LeafTotal_; }

 private:
  void InsertColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  std::unique_ptr<TOctreeNode> CreateNode(std::int32_t level);
  bool ReduceOnce();

  std::unique_ptr<TOctreeNode> RootNode;
  std::int32_t LeafTotal_ = 0;
  std::array<TOctreeNode*, 8> ReducibleByLevel{};
  std::int32_t ColorLimit;
  std::int32_t LeafDepth;
};

/// A palette of `colorCount` entries fitted to the reader's 24-bit raster. With system colours
/// the palette has 256 entries: entries 0-9 and 246-255 are the stock palette's 0-9 and 10-19,
/// the 236 quantized colours lie between. A count above 256 raises ERangeError.
std::unique_ptr<TPalette> BuildOctreePalette(TDIBReader& reader, std::uint32_t colorCount,
                                             std::int32_t colorBits, bool systemColors);
/// The same on a raster, which is converted to 24 bits for the purpose.
std::unique_ptr<TPalette> BuildOctreePaletteForRaster(TBitmap& raster, std::uint32_t colorCount,
                                                      std::int32_t colorBits, bool systemColors);

}  // namespace leafloom

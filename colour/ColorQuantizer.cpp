/*
 * Builds a palette by octree quantization. Each pixel descends from the root, one bit each of red,
 * green and blue per level, until it reaches a leaf, whose pixel count and channel sums grow. Each
 * non-leaf joins a list for its level when created. Whenever the leaves outnumber the limit, the
 * deepest listed node absorbs its children into one leaf. Afterwards the leaves' average colours,
 * in child order, fill the palette, optionally framed by twenty stock entries.
 */
#include "colour/ColorQuantizer.h"

#include <vector>

#include "platform/Checked.h"
#include "platform/Errors.h"

namespace leafloom {

TColorQuantizer::TColorQuantizer(std::int32_t colorLimit, std::int32_t leafDepth)
    : ColorLimit(colorLimit), LeafDepth(leafDepth) {
  // Levels run 0-7; a deeper leaf level would index past the reducible lists.
  if (leafDepth < 0 || leafDepth > 8) throw ERangeError();
}

std::unique_ptr<TOctreeNode> TColorQuantizer::CreateNode(std::int32_t level) {
  auto node = std::make_unique<TOctreeNode>();
  // Only nodes at LeafDepth are born leaves; every shallower node goes to the head of its level's
  // list, so ReduceOnce takes the most recently created one first.
  if (level == LeafDepth) {
    node->LeafFlag = true;
    ++LeafTotal_;
  } else {
    auto& head = ReducibleByLevel[static_cast<std::size_t>(level)];
    node->NextReducible = head;
    head = node.get();
  }
  return node;
}

void TColorQuantizer::InsertColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  std::unique_ptr<TOctreeNode>* slot = &RootNode;
  for (std::int32_t level = 0;; ++level) {
    // With LeafDepth 0 the root itself is the leaf and every colour lands in it.
    if (!*slot) *slot = CreateNode(level);
    TOctreeNode& node = **slot;
    // A reduced node is a leaf too, so descent stops there even above LeafDepth.
    if (node.LeafFlag) {
      node.PixelTotal = CheckedAdd<std::int64_t>(node.PixelTotal, 1);
      node.SumRed = CheckedAdd<std::int64_t>(node.SumRed, red);
      node.SumGreen = CheckedAdd<std::int64_t>(node.SumGreen, green);
      node.SumBlue = CheckedAdd<std::int64_t>(node.SumBlue, blue);
      return;
    }
    // Level 0 reads each channel's top bit: (200, 47, 255) has top bits 1, 0, 1 and goes to child
    // 5.
    const int shift = 7 - level;
    const std::size_t index = static_cast<std::size_t>(
        (((red >> shift) & 1) << 2) | (((green >> shift) & 1) << 1) | ((blue >> shift) & 1));
    slot = &node.ChildNodes[index];
  }
}

bool TColorQuantizer::ReduceOnce() {
  // With LeafDepth 0 no non-leaf can exist, so nothing is reducible.
  std::int32_t level = LeafDepth - 1;
  if (level < 0) return false;
  while (level > 0 && ReducibleByLevel[static_cast<std::size_t>(level)] == nullptr) --level;
  // The search stops at level 0 even when that list is empty, so node is null only when every list
  // from LeafDepth - 1 down is empty.
  TOctreeNode* node = ReducibleByLevel[static_cast<std::size_t>(level)];
  // Only a tree already reduced to its root has nothing left to merge.
  if (node == nullptr) return false;
  ReducibleByLevel[static_cast<std::size_t>(level)] = node->NextReducible;
  node->NextReducible = nullptr;
  std::int64_t red = 0, green = 0, blue = 0;
  std::int32_t children = 0;
  // The children are all leaves, since any deeper non-leaf would still sit on a deeper list and
  // have been taken first. A non-leaf's PixelTotal starts at 0, so it ends as the children's
  // total.
  for (auto& child : node->ChildNodes) {
    if (!child) continue;
    red = CheckedAdd(red, child->SumRed);
    green = CheckedAdd(green, child->SumGreen);
    blue = CheckedAdd(blue, child->SumBlue);
    node->PixelTotal = CheckedAdd(node->PixelTotal, child->PixelTotal);
    child.reset();
    ++children;
  }
  node->LeafFlag = true;
  node->SumRed = red;
  node->SumGreen = green;
  node->SumBlue = blue;
  // The node now counts as one leaf, so merging three children lowers LeafTotal_ by two.
  LeafTotal_ -= children - 1;
  return true;
}

void TColorQuantizer::AddRasterColors(TDIBReader& reader) {
  const std::int32_t width = reader.Width();
  const std::int32_t height = reader.Height();
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* p = reader.GetRow(y);
    for (std::int32_t x = 0; x < width; ++x, p += 3) {
      // Reader rows hold 24-bit pixels as blue, green, red.
      InsertColor(p[2], p[1], p[0]);
      // One pixel adds at most one leaf, so reducing after every pixel keeps the count at most
      // ColorLimit + 1 before it is cut back. A limit below 1 reduces down to the root, then stops
      // on false.
      while (LeafTotal_ > ColorLimit)
        if (!ReduceOnce()) break;
    }
  }
}

namespace {
void CollectLeaves(const TOctreeNode& node, std::array<std::uint8_t, 256 * 4>& colors,
                   std::size_t& n) {
  if (node.LeafFlag) {
    // Guards the 256-entry array against a tree built with a larger limit.
    if (n >= 256) throw ERangeError();
    std::uint8_t* entry = &colors[4 * n];
    // The averages truncate: red sums of 21 over 2 pixels give 10.
    if (node.PixelTotal > 0) {
      entry[0] = static_cast<std::uint8_t>(node.SumBlue / node.PixelTotal);
      entry[1] = static_cast<std::uint8_t>(node.SumGreen / node.PixelTotal);
      entry[2] = static_cast<std::uint8_t>(node.SumRed / node.PixelTotal);
    } else {
      entry[0] = entry[1] = entry[2] = 0;
    }
    entry[3] = 0;
    ++n;
    return;
  }
  for (const auto& child : node.ChildNodes)
    if (child) CollectLeaves(*child, colors, n);
}
}  // namespace

void TColorQuantizer::CollectColors(std::array<std::uint8_t, 256 * 4>& colors) const {
  std::size_t n = 0;
  if (RootNode) CollectLeaves(*RootNode, colors, n);
}

std::unique_ptr<TPalette> BuildOctreePalette(TDIBReader& reader, std::uint32_t colorCount,
                                             std::int32_t colorBits, bool systemColors) {
  // The palette and the colour list hold 256 entries; a larger count would write past them.
  if (colorCount > 256) throw ERangeError();
  std::vector<PaletteEntry> entries(256, PaletteEntry{0, 0, 0, kNoCollapse});
  auto count = static_cast<std::int32_t>(colorCount);
  std::int32_t entryCount = count;
  std::size_t start = 0;
  if (systemColors) {
    const TPalette& stock = TPalette::StockDefault();
    // Stock entries 0-9 go first and 10-19 last, leaving 236 entries for the quantizer whatever
    // colorCount asked.
    for (std::int32_t i = 0; i < 10; ++i) {
      entries[static_cast<std::size_t>(i)] = stock.Entry(i);
      entries[static_cast<std::size_t>(246 + i)] = stock.Entry(10 + i);
    }
    start = 10;
    count = 236;
    entryCount = 256;
  }
  std::array<std::uint8_t, 256 * 4> colors{};
  {
    // The block frees the whole tree before the palette is assembled.
    TColorQuantizer quantizer(count, colorBits);
    quantizer.AddRasterColors(reader);
    quantizer.CollectColors(colors);
  }
  // Entries past the last leaf read the zeroed array, so a raster with fewer colours than count
  // ends in black entries with flag 0.
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t* c = &colors[4 * static_cast<std::size_t>(i)];
    // c[2] is red and c[0] blue, the reverse of the array's order.
    entries[start + static_cast<std::size_t>(i)] = {c[2], c[1], c[0], 0};
  }
  entries.resize(static_cast<std::size_t>(entryCount));
  return std::make_unique<TPalette>(std::move(entries));
}

std::unique_ptr<TPalette> BuildOctreePaletteForRaster(TBitmap& raster, std::uint32_t colorCount,
                                                      std::int32_t colorBits, bool systemColors) {
  // Making the reader converts the caller's raster to 24 bits, and it stays converted.
  TDIBReader reader(raster, TPixelFormat::Bits24);
  return BuildOctreePalette(reader, colorCount, colorBits, systemColors);
}

}  // namespace leafloom

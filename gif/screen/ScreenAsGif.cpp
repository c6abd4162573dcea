/*
 * Writes screens as GIF byte streams into a memory stream. ScreenAsFrames numbers the screen's
 * drawn colours in the order first met. It emits one full-screen frame for each run of up to 255
 * of them, with every other pixel transparent, so the frames, left in place, add up to the screen.
 * PageAsGif turns undrawn pixels white and writes a complete one-frame file, using the exact
 * colours when they fit in 256 and an octree reduction otherwise.
 */
#include "gif/screen/ScreenAsGif.h"

#include <algorithm>
#include <unordered_map>

#include "gif/screen/FrameImport.h"
#include "gif/stream/Records.h"
#include "platform/Bitmap.h"
#include "platform/Stream.h"

namespace leafloom {

std::vector<std::uint8_t> ScreenAsFrames(std::span<const ScreenPixel> screen, std::uint16_t width,
                                         std::uint16_t height, std::int64_t& frames) {
  // Numbers follow first appearance, so frame k holds the colours numbered k*255 up to k*255+254.
  std::unordered_map<ScreenPixel, std::uint32_t> slot;  // colour -> its number among them
  std::vector<ColorTriple> colours;
  for (const ScreenPixel p : screen) {
    if (!Drawn(p)) continue;
    if (slot.emplace(p, static_cast<std::uint32_t>(colours.size())).second)
      colours.push_back(ColorOf(p));
  }
  constexpr std::uint32_t kPerFrame = 255;  // index 255 is the transparent one
  TMemoryStream out;
  std::vector<std::uint8_t> indices(screen.size());
  std::vector<ColorTriple> table(256);
  frames = 0;
  // A screen with no drawn pixels gives no frames. 600 colours give three frames, starting at 0,
  // 255 and 510, the last holding 90.
  for (std::uint32_t first = 0; first < colours.size(); first += kPerFrame, ++frames) {
    // Cleared so that entries past count do not keep the previous frame's colours.
    std::fill(table.begin(), table.end(), ColorTriple{});
    const std::uint32_t count =
        std::min<std::uint32_t>(kPerFrame, static_cast<std::uint32_t>(colours.size()) - first);
    std::copy_n(colours.begin() + first, count, table.begin());
    for (std::size_t i = 0; i < screen.size(); ++i) {
      const ScreenPixel p = screen[i];
      // An undrawn pixel keeps this value, which is at or past first + count because count is at
      // most 255, so it becomes index 255.
      std::uint32_t n = kPerFrame + first;  // outside this frame's colours
      if (Drawn(p)) n = slot.at(p);
      // Colours that belong to other frames are transparent here, and are drawn by the frame that
      // holds them.
      indices[i] = n >= first && n < first + count ? static_cast<std::uint8_t>(n - first) : 255;
    }
    // Nothing is disposed of, so each frame's pixels stay under the frames that follow.
    GraphicControlRecord control;
    control.Disposal = kLeaveInPlace;
    control.Transparent = true;
    control.TransparentIndex = 255;
    WriteGraphicControl(out, control);
    ImageRecord image;
    image.Place = {0, 0, width, height, false, 0};
    image.LocalTable.Entries = table;
    image.Indices = indices;
    image.IndexBits = 8;
    image.ColorLimit = 256;
    WriteImage(out, image);
  }
  return out.TakeBytes();
}

std::vector<std::uint8_t> PageAsGif(std::span<const ScreenPixel> screen, std::uint16_t width,
                                    std::uint16_t height) {
  constexpr ScreenPixel kWhite = 0xFFFFFFFFu;
  IndexedImage image;
  image.Width = width;
  image.Height = height;
  image.Indices.resize(screen.size());
  std::unordered_map<ScreenPixel, std::uint8_t> slot;
  bool fits = true;
  // Stops at the 257th distinct colour, leaving fits false.
  for (std::size_t i = 0; i < screen.size() && fits; ++i) {
    const ScreenPixel p = Drawn(screen[i]) ? screen[i] : kWhite;
    auto [at, added] = slot.emplace(p, static_cast<std::uint8_t>(image.Table.size()));
    if (added) {
      if (image.Table.size() == 256) {
        fits = false;
        break;
      }
      image.Table.push_back(ColorOf(p));
    }
    image.Indices[i] = at->second;
  }
  if (!fits) {
    // With too many colours, the page is redrawn into a 32-bit raster, white where nothing is
    // drawn, for the octree import to reduce.
    TBitmap raster(width, height, TPixelFormat::Bits32);
    for (std::int32_t y = 0; y < height; ++y) {
      std::uint8_t* out = raster.ScanLine(y);
      const ScreenPixel* in = screen.data() + static_cast<std::size_t>(y) * width;
      for (std::int32_t x = 0; x < width; ++x, out += 4) {
        const ScreenPixel p = Drawn(in[x]) ? in[x] : kWhite;
        // Each pixel is stored as blue, green, red, then a zero fourth byte.
        out[0] = static_cast<std::uint8_t>(p >> 16);
        out[1] = static_cast<std::uint8_t>(p >> 8);
        out[2] = static_cast<std::uint8_t>(p);
        out[3] = 0;
      }
    }
    // The partial exact table and indices are dropped before the import fills them again.
    image = IndexedImage();
    ImportRaster(raster, {.Mode = OctreeColors}, image);
  }

  TMemoryStream out;
  LogicalScreenRecord head;
  head.Width = width;
  head.Height = height;
  head.ColorDepth = 7;
  head.GlobalTable.Entries = image.Table;
  WriteLogicalScreen(out, Version89a, head);
  ImageRecord record;
  record.Place = {0, 0, width, height, false, 0};
  record.Indices = image.Indices;
  // The index width follows the table's size, whether the table is exact or reduced.
  record.IndexBits = BitsForColorCount(static_cast<std::int32_t>(image.Table.size()));
  record.ColorLimit = static_cast<std::int32_t>(image.Table.size());
  WriteImage(out, record);
  WriteTrailer(out);
  return out.TakeBytes();
}

}  // namespace leafloom

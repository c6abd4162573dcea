// Drawing page texts on rasters of any size: "&" (drawn as it is), tabs, runs of CR and LF, NULs,
// very long lines and double-byte characters, with the bitmap strike and with smoothed outlines.
// Besides memory errors it checks that only the two page colours (and blends of them) appear,
// that blank texts draw nothing, that drawing is repeatable, that clearing leaves no trace, that
// the preview keeps its pixels when the page is drawn again, and that a page copied from glyph
// cells, when they can draw it, has the web-cube indices of the drawn page.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "colour/Reduction.h"
#include "conversion/GlyphCells.h"
#include "conversion/PageRaster.h"
#include "fuzz/FuzzSupport.h"
#include "platform/CodePage.h"

namespace {

using leafloom::PageRaster;
using leafloom::TBitmap;
using leafloom::fuzz::InputReader;

// The checks below walk every pixel of rasters up to 320 x 320 several times an input: they
// read whole rows, reuse their buffers and stay out of the coverage feedback, so that the time
// goes into drawing.

// The raster's rows, one after another, into a buffer kept from input to input.
FUZZ_HARNESS void CopyPixels(const TBitmap& raster, std::vector<std::uint8_t>& out) {
  out.clear();
  if (raster.Empty()) return;  // a raster without width or without height has no rows
  const auto rowBytes = static_cast<std::size_t>(raster.RowBytes());
  out.resize(rowBytes * static_cast<std::size_t>(raster.Height()));
  for (std::int32_t y = 0; y < raster.Height(); ++y)
    std::memcpy(out.data() + rowBytes * static_cast<std::size_t>(y), raster.ScanLine(y), rowBytes);
}

FUZZ_HARNESS bool SamePixels(const TBitmap& raster, const std::vector<std::uint8_t>& pixels) {
  if (raster.Empty()) return pixels.empty();
  const auto rowBytes = static_cast<std::size_t>(raster.RowBytes());
  if (pixels.size() != rowBytes * static_cast<std::size_t>(raster.Height())) return false;
  for (std::int32_t y = 0; y < raster.Height(); ++y)
    if (std::memcmp(pixels.data() + rowBytes * static_cast<std::size_t>(y), raster.ScanLine(y),
                    rowBytes) != 0)
      return false;
  return true;
}

// Blue text on white, smoothed or not: red and green move together and blue stays full.
FUZZ_HARNESS void CheckColors(const TBitmap& raster, bool mustBeWhite) {
  if (raster.Empty()) return;
  FUZZ_CHECK(leafloom::BitsPerPixel(raster.PixelFormat()) == 32, "page raster of format %d",
             static_cast<int>(raster.PixelFormat()));
  const std::int32_t width = raster.Width(), height = raster.Height();
  static std::vector<std::uint8_t> white;
  white.resize(static_cast<std::size_t>(width) * 4);
  for (std::size_t i = 0; i < white.size(); ++i) white[i] = i % 4 == 3 ? 0 : 255;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = raster.ScanLine(y);  // blue, green, red, unused
    if (std::memcmp(row, white.data(), white.size()) == 0) continue;
    const std::uint8_t* p = row;
    for (std::int32_t x = 0; x < width; ++x, p += 4) {
      const std::uint32_t c = static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
      FUZZ_CHECK(p[2] == p[1] && p[0] == 255, "pixel (%d, %d) is %06x", x, y, c);
      FUZZ_CHECK(!mustBeWhite || c == 0xFFFFFF, "blank text drew %06x at (%d, %d)", c, x, y);
    }
  }
}

FUZZ_HARNESS void MapToWebCube(const TBitmap& raster, std::vector<std::uint8_t>& out) {
  const std::int32_t width = raster.Width();
  out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(raster.Height()));
  for (std::int32_t y = 0; y < raster.Height(); ++y)
    leafloom::MapRowToWebCube(raster.ScanLine(y), 4,
                              out.data() + static_cast<std::size_t>(y) * width, width);
}

std::string BuildText(InputReader& in, bool& blank) {
  static const std::string wide = leafloom::Utf8ToAnsi("中"), tall = leafloom::Utf8ToAnsi("国"),
                           dash = leafloom::Utf8ToAnsi("—");
  std::string text;
  blank = true;
  while (in.Left() > 0 && text.size() < 20000) {
    const std::uint8_t b = in.Byte();
    std::string piece;
    switch (b % 16) {
      case 0:
        piece = "&";
        break;
      case 1:
        piece = "&&";
        break;
      case 2:
        piece = "\t";
        break;
      case 3:
        piece = "\r";
        break;
      case 4:
        piece = "\n";
        break;
      case 5:
        piece = "\r\n";
        break;
      case 6:
        piece = std::string(1 + in.Byte() % 8, in.Flag() ? '\r' : '\n');
        break;
      case 7:
        piece = " ";
        break;
      case 8:
        piece = wide;
        break;
      case 9:
        piece = tall;
        break;
      case 10:
        piece = dash;
        break;
      case 11:
        piece = std::string(static_cast<std::size_t>(in.InRange(50, 3000)),
                            static_cast<char>('A' + b % 26));
        break;
      case 12:
        piece = std::string(1, '\0');
        break;
      case 13:
        piece = std::string(1, static_cast<char>(in.Byte()));
        break;  // any byte, lead bytes alone too
      default:
        piece = std::string(1, static_cast<char>('a' + b % 26));
        break;
    }
    for (char c : piece) blank = blank && (c == ' ' || c == '\r' || c == '\n');
    text += piece;
  }
  return text;
}

// Opening the face costs far more than drawing a page, so one page raster per way of drawing
// lives across inputs and is given each input's size (its canvas draws to whatever size the
// raster has).
PageRaster& PageOfSize(bool smooth, std::int32_t width, std::int32_t height) {
  static const auto make = [](bool smoothed) {
    leafloom::TFont font;
    font.Smooth = smoothed;
    return std::make_unique<PageRaster>(0, 0, font);
  };
  static const std::unique_ptr<PageRaster> crisp = make(false), smoothed = make(true);
  PageRaster& page = smooth ? *smoothed : *crisp;
  // Through an empty raster, as a new page raster is sized: one allocation, nothing copied.
  auto& raster = const_cast<TBitmap&>(page.Bitmap());
  raster.SetWidth(0);
  raster.SetHeight(height);
  raster.SetWidth(width);
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const auto width = static_cast<std::int32_t>(in.InRange(0, 320));
  const auto height = static_cast<std::int32_t>(in.InRange(0, 320));
  const bool smooth = in.Flag();
  bool blank = false;
  const std::string first = BuildText(in, blank);

  PageRaster& page = PageOfSize(smooth, width, height);
  FUZZ_CHECK(page.Width() == width && page.Height() == height, "raster is %dx%d", page.Width(),
             page.Height());
  page.ClearPage();
  page.DrawPageText(first);
  CheckColors(page.Bitmap(), blank);
  static std::vector<std::uint8_t> drawn;
  CopyPixels(page.Bitmap(), drawn);

  const TBitmap& preview = page.CopyToPreview();
  page.ClearPage();
  CheckColors(page.Bitmap(), true);
  FUZZ_CHECK(SamePixels(preview, drawn), "clearing the page changed the preview");

  page.DrawPageText(first);
  FUZZ_CHECK(SamePixels(page.Bitmap(), drawn), "the same text drew different pixels");

  if (page.Bitmap().Empty()) return 0;
  static const auto cells = [](bool smoothed) {
    leafloom::TFont font;
    font.Smooth = smoothed;
    return std::make_unique<leafloom::GlyphCells>(font, 0x00FFFFFF, leafloom::MapRowToWebCube);
  };
  static const std::unique_ptr<leafloom::GlyphCells> crispCells = cells(false),
                                                     smoothCells = cells(true);
  static std::vector<std::uint8_t> copied, mapped;
  copied.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xAB);
  if ((smooth ? *smoothCells : *crispCells).DrawPage(first, copied.data(), width, height)) {
    MapToWebCube(page.Bitmap(), mapped);
    FUZZ_CHECK(copied == mapped, "glyph cells differ from the drawn page on %dx%d", width, height);
  }
  return 0;
}

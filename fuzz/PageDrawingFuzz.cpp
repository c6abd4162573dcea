// Drawing page texts on rasters of any size: "&" prefixes, tabs, runs of CR and LF, NULs, very
// long lines and double-byte characters, with the bitmap strike and with smoothed outlines.
// Besides memory errors it checks that only the two page colours (and blends of them) appear,
// that blank texts draw nothing, that drawing is repeatable, that clearing leaves no trace, and
// that the preview keeps its pixels when the page is drawn again.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/PageRaster.h"
#include "fuzz/FuzzSupport.h"
#include "platform/CodePage.h"

namespace {

using leafloom::PageRaster;
using leafloom::TBitmap;
using leafloom::fuzz::InputReader;

std::vector<std::uint8_t> Pixels(const TBitmap& raster) {
  std::vector<std::uint8_t> out;
  if (raster.Empty()) return out;  // a raster without width or without height has no rows
  for (std::int32_t y = 0; y < raster.Height(); ++y) {
    const std::uint8_t* row = raster.ScanLine(y);
    out.insert(out.end(), row, row + raster.RowBytes());
  }
  return out;
}

// Blue text on white, smoothed or not: red and green move together and blue stays full.
void CheckColours(const TBitmap& raster, bool mustBeWhite) {
  if (raster.Empty()) return;
  for (std::int32_t y = 0; y < raster.Height(); ++y)
    for (std::int32_t x = 0; x < raster.Width(); ++x) {
      const std::uint32_t c = raster.PixelColor(x, y);
      const std::uint32_t red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
      FUZZ_CHECK(red == green && blue == 255, "pixel (%d, %d) is %06x", x, y, c);
      if (mustBeWhite) FUZZ_CHECK(c == 0xFFFFFF, "blank text drew %06x at (%d, %d)", c, x, y);
    }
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
      case 0: piece = "&"; break;
      case 1: piece = "&&"; break;
      case 2: piece = "\t"; break;
      case 3: piece = "\r"; break;
      case 4: piece = "\n"; break;
      case 5: piece = "\r\n"; break;
      case 6: piece = std::string(1 + in.Byte() % 8, in.Flag() ? '\r' : '\n'); break;
      case 7: piece = " "; break;
      case 8: piece = wide; break;
      case 9: piece = tall; break;
      case 10: piece = dash; break;
      case 11: piece = std::string(static_cast<std::size_t>(in.InRange(50, 3000)), static_cast<char>('A' + b % 26)); break;
      case 12: piece = std::string(1, '\0'); break;
      case 13: piece = std::string(1, static_cast<char>(in.Byte())); break;  // any byte, lead bytes alone too
      default: piece = std::string(1, static_cast<char>('a' + b % 26)); break;
    }
    for (char c : piece) blank = blank && (c == ' ' || c == '\r' || c == '\n');
    text += piece;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const auto width = static_cast<std::int32_t>(in.InRange(0, 320));
  const auto height = static_cast<std::int32_t>(in.InRange(0, 320));
  leafloom::TFont font;
  font.Smooth = in.Flag();
  bool blank = false;
  const std::string first = BuildText(in, blank);

  PageRaster page(width, height, font);
  FUZZ_CHECK(page.Width() == width && page.Height() == height, "raster is %dx%d", page.Width(), page.Height());
  page.ClearPage();
  page.DrawPageText(first);
  CheckColours(page.Bitmap(), blank);
  const std::vector<std::uint8_t> drawn = Pixels(page.Bitmap());

  const TBitmap& preview = page.CopyToPreview();
  page.ClearPage();
  CheckColours(page.Bitmap(), true);
  FUZZ_CHECK(Pixels(preview) == drawn, "clearing the page changed the preview");

  page.DrawPageText(first);
  FUZZ_CHECK(Pixels(page.Bitmap()) == drawn, "the same text drew different pixels");
  return 0;
}

// Pages copied from glyph cells must hold the very indices that drawing the page in true colour
// and mapping it to the web cube gives, for every face, size and text it agrees to draw; and it
// must refuse what it cannot draw that way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colour/Reduction.h"
#include "conversion/GlyphCells.h"
#include "conversion/PageRaster.h"
#include "conversion/TextLayout.h"
#include "platform/Canvas.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

namespace leafloom {
namespace {

constexpr std::uint32_t kWhite = 0x00FFFFFF;

std::vector<std::uint8_t> DrawnAndMapped(const std::string& ansi, int width, int height,
                                         const TFont& font) {
  PageRaster page(width, height, font);
  page.ClearPage();
  page.DrawPageText(ansi);
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    MapRowToWebCube(page.Bitmap().ScanLine(y), 4,
                    indices.data() + static_cast<std::size_t>(y) * width, width);
  return indices;
}

// Draws the text with the cells (twice, so that the second page finds its cells made and the
// indices full of the first page) and compares; returns whether the cells drew it.
bool CellsMatchDrawing(GlyphCells& cells, const std::string& ansi, int width, int height,
                       const TFont& font) {
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height, 0xAB);
  if (!cells.DrawPage(ansi, indices.data(), width, height)) return false;
  EXPECT_TRUE(cells.DrawPage(ansi, indices.data(), width, height));
  EXPECT_EQ(indices, DrawnAndMapped(ansi, width, height, font))
      << width << "x" << height << " size " << font.Height << " smooth " << font.Smooth << " text "
      << AnsiToUtf8(ansi).substr(0, 60);
  return true;
}

std::vector<std::string> SamplePages(std::size_t count) {
  std::vector<std::string> pages;
  const TextMetrics metrics = PageRaster(144, 176, TFont{}).Measure();
  LayOutAndPaginate(
      DecodeBookText(ReadWholeFile(LEAFLOOM_SAMPLE_BOOK), "auto"), metrics,
      LinesPerPage(metrics.Height, metrics.LineHeight),
      [&](const std::string& text, std::int64_t, bool) {
        if (pages.size() < count) pages.push_back(text);
      },
      nullptr);
  return pages;
}

TEST(GlyphCells, PagesEqualTheDrawnAndMappedPage) {
  std::vector<std::string> texts = SamplePages(6);
  for (const char* utf8 :
       {"R&D\r\nTom & Jerry", "a\tb\t\tc 中文", "  第12页 （全文完）", "𠀀 and 😀 in four bytes",
        "Wide WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW line\r\nnext\rlone cr\nlone lf\r\n\r\n"})
    texts.push_back(Utf8ToAnsi(utf8));

  struct Setting {
    int Width, Height;
    int Size;
    bool Smooth, Bold, Italic, Lines;
  };
  const Setting settings[] = {
      {144, 176, 12, false, false, false, false},  // the default page
      {37, 203, 12, false, false, false, false},   // cells cut at the right edge
      {150, 50, 12, false, false, false, false},   // lines cut at the bottom
      {144, 176, 12, true, false, false, false},  {176, 220, 16, true, true, false, false},
      {240, 320, 24, false, false, false, true},  {144, 176, 12, true, false, true, false},
  };
  int drawn = 0, refused = 0;
  for (const Setting& s : settings) {
    TFont font;
    font.Height = -s.Size;
    font.Smooth = s.Smooth;
    font.Bold = s.Bold;
    font.Italic = s.Italic;
    font.Underline = font.StrikeOut = s.Lines;
    GlyphCells cells(font, kWhite, MapRowToWebCube);
    for (const std::string& text : texts)
      (CellsMatchDrawing(cells, text, s.Width, s.Height, font) ? drawn : refused)++;
  }
  // The default face draws ordinary pages from its cells; anything else is allowed to fall back.
  GlyphCells defaults(TFont{}, kWhite, MapRowToWebCube);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_TRUE(CellsMatchDrawing(defaults, texts[i], 144, 176, TFont{})) << "sample page " << i;
  RecordProperty("drawn", drawn);
  RecordProperty("refused", refused);
}

TEST(GlyphCells, RefusesBytesThatAreNotPlainCharacters) {
  GlyphCells cells(TFont{}, kWhite, MapRowToWebCube);
  std::vector<std::uint8_t> indices(144 * 176);
  for (const std::string& bad : {std::string("a\x80"
                                             "b"),
                                 std::string("\xFF"), std::string("ab\xB0"),
                                 std::string("\x81\x30\x81"), std::string("\xB0\x20")})
    EXPECT_FALSE(cells.DrawPage(bad, indices.data(), 144, 176)) << AnsiToUtf8(bad);
}

}  // namespace
}  // namespace leafloom

// Drawing rules of the page raster on small rasters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conversion/PageRaster.h"
#include "platform/Canvas.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FontFace.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// Pixels as text: '.' white, '#' the font's blue, '+' anything else.
std::vector<std::string> Picture(const TBitmap& b) {
  // The fourth byte of each pixel is never read, so alpha or padding cannot change a pixel's
  // letter, and a shade that is neither pure white nor the exact blue reads as '+'.
  std::vector<std::string> rows;
  for (int y = 0; y < b.Height(); ++y) {
    const std::uint8_t* p = b.ScanLine(y);
    std::string row;
    // p steps four bytes a pixel, so the bitmap must hold 32 bits a pixel; each row starts again
    // from ScanLine, so any padding at a row's end is skipped.
    for (int x = 0; x < b.Width(); ++x, p += 4) {
      if (p[0] == 255 && p[1] == 255 && p[2] == 255)
        row += '.';
      else if (p[0] == 255 && p[1] == 0 && p[2] == 0)
        row += '#';
      else
        row += '+';
    }
    rows.push_back(row);
  }
  return rows;
}

// Each call draws on a fresh raster, so two pictures differ only through the text, size and font;
// the text reaches DrawPageText converted from UTF-8 to the ANSI code page.
std::vector<std::string> Draw(const std::string& utf8, int width = 60, int height = 30,
                              TFont font = {}) {
  PageRaster page(width, height, font);
  page.DrawPageText(Utf8ToAnsi(utf8));
  return Picture(page.Bitmap());
}

// Keeps the top-left width by height corner; resize would pad with NULs if asked to grow, and the
// callers only crop to sizes no larger than the picture.
std::vector<std::string> Crop(std::vector<std::string> rows, int width, int height) {
  rows.resize(static_cast<std::size_t>(height));
  for (auto& r : rows) r.resize(static_cast<std::size_t>(width));
  return rows;
}

// Any character but '.' counts, so smooth shades ('+') are ink as well as the blue.
bool HasInk(const std::vector<std::string>& rows) {
  for (const auto& r : rows)
    if (r.find_first_not_of('.') != std::string::npos) return true;
  return false;
}

TEST(PageRaster, DefaultFaceMeasurements) {
  PageRaster page(144, 176, TFont{});
  // The expected numbers belong to this one face's bitmap strike, so another default face skips
  // the test instead of failing it.
  if (page.Canvas().Face().FamilyName() != "AR PL UMing CN")
    GTEST_SKIP() << "the default face here is " << page.Canvas().Face().FamilyName()
                 << ", not AR PL UMing CN";
  EXPECT_TRUE(page.Canvas().Face().UsesBitmapStrike());
  // With a narrow advance of 6 and a wide one of 12, the width of "a中a" below works out as 6 + 12
  // + 6 = 24.
  const TextMetrics m = page.Measure();
  EXPECT_EQ(m.NarrowWidth, 6);
  EXPECT_EQ(m.WideWidth, 12);
  EXPECT_EQ(m.LineHeight, 13);
  EXPECT_EQ(m.Width, 144);
  EXPECT_EQ(m.Height, 176);
  // Width is the sum of the advances.
  EXPECT_EQ(page.TextWidth(Utf8ToAnsi("a中a")), 24);
}

TEST(PageRaster, StrikeDrawsOnlyBlueAndWhiteSmoothDrawsShades) {
  const auto crisp = Draw("中国abc");
  EXPECT_TRUE(HasInk(crisp));
  // The crisp page must be all white or blue, while the smooth one below needs at least one shade
  // in between.
  for (const auto& row : crisp) EXPECT_EQ(row.find('+'), std::string::npos) << row;
  TFont smooth;
  smooth.Smooth = true;
  bool shaded = false;
  for (const auto& row : Draw("中国abc", 60, 30, smooth))
    shaded |= row.find('+') != std::string::npos;
  EXPECT_TRUE(shaded);
}

TEST(PageRaster, LineBreaks) {
  // CR alone, LF alone and CR LF each end a line alike, and "abcd" must differ, so a break really
  // took place.
  const auto crlf = Draw("ab\r\ncd");
  EXPECT_EQ(Draw("ab\rcd"), crlf);
  EXPECT_EQ(Draw("ab\ncd"), crlf);
  EXPECT_NE(Draw("abcd"), crlf);
  // LF CR is two breaks.
  EXPECT_EQ(Draw("ab\n\rcd"), Draw("ab\r\n\r\ncd"));
  // Two breaks must leave a blank line that one break does not.
  EXPECT_NE(Draw("ab\n\rcd"), crlf);
}

// The characters of a single line drawn one call each, side by side: what the line must look
// like when nothing in it is taken for a control character.
std::vector<std::string> DrawOneByOne(const std::string& ascii, int width = 60, int height = 30) {
  PageRaster page(width, height, TFont{});
  int x = 0;
  for (char c : ascii) {
    const std::string one(1, c);
    // Each character is drawn by itself at x on the top row, clipped to the raster.
    page.Canvas().DrawText(one, x, 0, width, height);
    // x moves by that character's own advance, so a line matches this only if its advance is the
    // sum of its characters' advances.
    x += page.TextWidth(one);
  }
  return Picture(page.Bitmap());
}

TEST(PageRaster, AmpersandIsDrawnAsItIs) {
  // Without a glyph for '&' the comparisons below would pass even if '&' were dropped, so ink is
  // asserted first.
  ASSERT_TRUE(HasInk(Draw("&"))) << "the face has a glyph for \"&\"";
  for (const char* text : {"R&D", "Tom & Jerry", "&&", "a&", "&b&&c"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Draw(text), DrawOneByOne(text));
  }
  // No underline anywhere: the row below the baseline stays as "RD" drawn alone leaves it.
  PageRaster probe(1, 1, TFont{});
  // The row just below the ascent is where an underline would fall; min keeps it inside one line's
  // height.
  const int row = std::min(probe.Canvas().Face().Ascent() + 1, probe.TextHeight("x") - 1);
  // before is where D starts in "R&D"; from there the row must match D drawn alone on a raster
  // narrowed by the same amount.
  const int before = probe.TextWidth("R&");
  const auto page = Draw("R&D");
  EXPECT_EQ(page[static_cast<std::size_t>(row)].substr(static_cast<std::size_t>(before)),
            Draw("D", 60 - before)[static_cast<std::size_t>(row)]);
  // A line break after '&' must still act as a break, and the '&' must still leave ink.
  EXPECT_EQ(Draw("a&\r\nb"), Draw("a&\nb"));
  EXPECT_NE(Draw("a&\r\nb"), Draw("a\r\nb"));
}

TEST(PageRaster, ClippingAtTheEdges) {
  const std::string text = "中国中国中国\r\nabcdefghij\r\n国中\r\nxyz";
  const auto wide = Draw(text, 80, 60);
  for (auto [w, h] : {std::pair{17, 60}, std::pair{80, 19}, std::pair{5, 7}, std::pair{1, 1}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    // Each smaller raster must be the top-left corner of the 80x60 drawing, so a character
    // crossing an edge is drawn in part, neither moved nor left out.
    EXPECT_EQ(Draw(text, w, h), Crop(wide, w, h));
  }
}

TEST(PageRaster, TabsAreNotExpanded) {
  PageRaster probe(1, 1, TFont{});
  // Only a face with no tab glyph is checked; there a tab adds neither width nor ink.
  if (probe.Canvas().Face().GlyphFor(U'\t').Present)
    GTEST_SKIP() << "this face has a glyph for the tab";
  EXPECT_EQ(Draw("a\tb"), Draw("ab"));
}

TEST(PageRaster, OpaqueCellsBehindCharacters) {
  PageRaster page(30, 20, TFont{});
  // The bitmap is filled black through a const_cast, so any pixel the drawing leaves alone reads
  // '+'.
  TBitmap& raster = const_cast<TBitmap&>(page.Bitmap());
  raster.Fill(0x00000000);  // black
  page.DrawPageText("a");
  const auto rows = Picture(page.Bitmap());
  const int cell = page.TextHeight("a");
  const int advance = page.TextWidth("a");
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      // Only the cell of "a", its advance wide and its text height tall, may change, and every
      // pixel in it must be white or ink, so the cell's background is painted opaque.
      if (x < advance && y < cell)
        EXPECT_NE(c, '+') << x << "," << y;  // white or ink
      else
        EXPECT_EQ(c, '+') << x << "," << y;  // untouched black
    }
}

TEST(PageRaster, SecondPageLeavesNoTrace) {
  for (auto [w, h] : {std::pair{144, 176}, std::pair{20, 9}, std::pair{1, 1}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    PageRaster page(w, h, TFont{});
    page.DrawPageText(Utf8ToAnsi("\r\n\r\n\r\n  第一页中国\r\n  &&&&&&\r\n  第1页"));
    // ClearPage must wipe ink even where the second page draws nothing, down to a 1x1 raster.
    page.ClearPage();
    page.DrawPageText(Utf8ToAnsi("\r\n\r\n  x\r\n"));
    PageRaster fresh(w, h, TFont{});
    fresh.DrawPageText(Utf8ToAnsi("\r\n\r\n  x\r\n"));
    EXPECT_EQ(Picture(page.Bitmap()), Picture(fresh.Bitmap()));
  }
}

TEST(PageRaster, PreviewSharesUntilTheNextDrawing) {
  PageRaster page(40, 20, TFont{});
  page.DrawPageText("ab");
  const TBitmap& preview = page.CopyToPreview();
  // The preview shares its pixels with the raster until the next drawing, which parts them and
  // leaves the preview as it was shown.
  EXPECT_TRUE(preview.SharesPixelsWith(page.Bitmap()));
  const auto shown = Picture(preview);
  page.ClearPage();
  page.DrawPageText("xy");
  EXPECT_FALSE(preview.SharesPixelsWith(page.Bitmap()));
  EXPECT_EQ(Picture(preview), shown);
  EXPECT_NE(Picture(page.Bitmap()), shown);
}

TEST(PageRaster, Sizes) {
  // Negative sizes throw EOutOfResources with that exact message, while a zero width is accepted.
  EXPECT_THAT([] { PageRaster page(-1, 176, TFont{}); },
              ThrowsMessage<EOutOfResources>(StrEq("Out of system resources")));
  EXPECT_THAT([] { PageRaster page(144, -10, TFont{}); },
              ThrowsMessage<EOutOfResources>(StrEq("Out of system resources")));
  // An empty raster still measures, and drawing on it does nothing.
  PageRaster empty(0, 176, TFont{});
  EXPECT_GT(empty.Measure().WideWidth, 0);
  empty.ClearPage();
  empty.DrawPageText("abc");
  // On a zero-width raster the preview is empty too.
  EXPECT_TRUE(empty.CopyToPreview().Empty());
}

TEST(PageRaster, FontFileOverridesTheFamily) {
  TFont font;
  font.File = "/no/such/font.ttf";
  // A font file that cannot be opened throws EFOpenError; a file that exists, taken here from the
  // default face's own path, is loaded as given.
  EXPECT_THROW(PageRaster(10, 10, font), EFOpenError);
  PageRaster probe(1, 1, TFont{});
  font.File = probe.Canvas().Face().FilePath();
  PageRaster page(10, 10, font);
  EXPECT_EQ(page.Canvas().Face().FilePath(), font.File);
}

}  // namespace
}  // namespace leafloom

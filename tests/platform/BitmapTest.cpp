// The raster layer: format conversion, masks, BMP loading, drawing, icons and metafiles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Graphics.h"
#include "tests/support/RasterHelpers.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using testsupport::Rgb;
using testsupport::Row24;

// Reads row by row from the top, left to right, so each expected vector lists row 0 first.
std::vector<std::uint32_t> Colors(const TBitmap& bitmap) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) out.push_back(bitmap.PixelColor(x, y));
  return out;
}

TEST(RasterFormat, TrueColorFormatsRoundTrip) {
  const std::vector<std::uint32_t> colors = {Rgb(0, 0, 0),   Rgb(255, 255, 255), Rgb(255, 0, 0),
                                             Rgb(0, 0, 255), Rgb(132, 66, 33),   Rgb(8, 200, 96)};
  // RowBytes for 6 pixels shows the storage: 24 means 4 bytes a pixel and 12 means 2. A tolerance
  // of 7 allows for the 3 low bits a 5-bit component drops.
  struct Case {
    TPixelFormat Format;
    int RowBytes;   // for 6 pixels
    int Tolerance;  // per component, after the round trip
  } cases[] = {{TPixelFormat::Device, 24, 0},
               {TPixelFormat::Bits15, 12, 7},
               {TPixelFormat::Bits16, 12, 7},
               {TPixelFormat::Bits32, 24, 0},
               {TPixelFormat::Custom, 24, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Format));
    TBitmap bitmap = Row24(colors);
    bitmap.SetPixelFormat(c.Format);
    EXPECT_EQ(bitmap.PixelFormat(), c.Format);
    EXPECT_EQ(bitmap.RowBytes(), c.RowBytes);
    // True-colour formats carry no colour table.
    EXPECT_TRUE(bitmap.ColorTable().empty());
    bitmap.SetPixelFormat(TPixelFormat::Bits24);
    const auto back = Colors(bitmap);
    for (std::size_t i = 0; i < colors.size(); ++i)
      for (int shift : {0, 8, 16}) {
        // The shifts pick each of the three bytes of the packed colour in turn.
        const int want = static_cast<int>((colors[i] >> shift) & 0xFF);
        const int got = static_cast<int>((back[i] >> shift) & 0xFF);
        EXPECT_LE(std::abs(want - got), c.Tolerance) << "pixel " << i << " shift " << shift;
      }
    // The extremes survive every format exactly.
    EXPECT_EQ(back[0], Rgb(0, 0, 0));
    EXPECT_EQ(back[1], Rgb(255, 255, 255));
    EXPECT_EQ(back[2], Rgb(255, 0, 0));
  }
}

// Colours go to a nearby table entry. In the 2-entry table, (250,10,10) differs from black by 250,
// 10, 10 and from white by 5, 245, 245, so it lands on black, while grey 190 lands on white.
TEST(RasterFormat, TrueColorToIndexedUsesDefaultTables) {
  const std::vector<std::uint32_t> colors = {Rgb(255, 255, 255), Rgb(0, 0, 0), Rgb(250, 10, 10),
                                             Rgb(0, 0, 250), Rgb(190, 190, 190)};
  struct Case {
    TPixelFormat Format;
    std::size_t TableSize;
    std::vector<std::uint32_t> Expected;
  } cases[] = {
      {TPixelFormat::Bits1, 2, {Rgb(255, 255, 255), 0, 0, 0, Rgb(255, 255, 255)}},
      {TPixelFormat::Bits4,
       16,
       {Rgb(255, 255, 255), 0, Rgb(255, 0, 0), Rgb(0, 0, 255), Rgb(192, 192, 192)}},
      {TPixelFormat::Bits8,
       256,
       {Rgb(255, 255, 255), 0, Rgb(255, 0, 0), Rgb(0, 0, 255), Rgb(192, 192, 192)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Format));
    TBitmap bitmap = Row24(colors);
    bitmap.SetPixelFormat(c.Format);
    EXPECT_EQ(bitmap.ColorTable().size(), c.TableSize);
    // The 8-bit table has no (192,192,192) in its web cube part, but its grey ramp has one
    // close by: accept the table's nearest grey.
    auto got = Colors(bitmap);
    if (c.Format == TPixelFormat::Bits8) {
      const std::uint32_t grey = got[4];
      EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
      EXPECT_LE(std::abs(static_cast<int>(grey & 0xFF) - 190), 4);
      // Once the grey has been checked it is replaced, so the whole row can be compared in one go.
      got[4] = c.Expected[4];
    }
    EXPECT_EQ(got, c.Expected);
  }
}

// 1-bit rows pack pixels high bit first. 0xA0 sets pixels 0 and 2, and 0x40 in the second byte
// sets pixel 9. A 2-entry table fits 8 bits, so the indices stay as they were.
TEST(RasterFormat, IndexedToIndexedKeepsIndicesWhenTheTableFits) {
  TBitmap mask(10, 1, TPixelFormat::Bits1);
  mask.SetColorTable({{0, 0, 0, 0}, {255, 255, 255, 0}});
  mask.ScanLine(0)[0] = 0xA0;
  mask.ScanLine(0)[1] = 0x40;
  mask.SetPixelFormat(TPixelFormat::Bits8);
  ASSERT_EQ(mask.ColorTable().size(), 2u);
  const std::vector<std::uint8_t> row(mask.ScanLine(0), mask.ScanLine(0) + 10);
  EXPECT_EQ(row, (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));

  mask.SetPixelFormat(TPixelFormat::Bits4);
  // 4-bit rows hold the left pixel in the high nibble. Byte 0 holds pixels 0 and 1, and byte 4
  // holds pixels 8 and 9.
  EXPECT_EQ(mask.ScanLine(0)[0], 0x10);
  EXPECT_EQ(mask.ScanLine(0)[4], 0x01);

  // A 256-entry table does not fit 4 bits: colours go to the nearest VGA colour.
  TBitmap wide(2, 1, TPixelFormat::Bits8);
  // RGBQuad lists blue, green, red, the same order the Bmp builder writes.
  std::vector<RGBQuad> table(256);
  table[7] = {0, 0, 255, 0};    // red
  table[200] = {255, 0, 0, 0};  // blue
  wide.SetColorTable(table);
  wide.ScanLine(0)[0] = 7;
  wide.ScanLine(0)[1] = 200;
  wide.SetPixelFormat(TPixelFormat::Bits4);
  EXPECT_EQ(wide.ColorTable().size(), 16u);
  EXPECT_EQ(Colors(wide), (std::vector<std::uint32_t>{Rgb(255, 0, 0), Rgb(0, 0, 255)}));
}

TEST(RasterFormat, IndexedToTrueColorGoesThroughTheTable) {
  TBitmap bitmap(3, 2, TPixelFormat::Bits4);
  bitmap.SetColorTable({{0, 0, 0, 0}, {10, 20, 30, 0}, {200, 100, 50, 0}});
  bitmap.ScanLine(0)[0] = 0x12;
  bitmap.ScanLine(0)[1] = 0x50;  // index 5 lies beyond the table
  bitmap.ScanLine(1)[0] = 0x21;
  bitmap.ScanLine(1)[1] = 0x00;
  bitmap.SetPixelFormat(TPixelFormat::Bits24);
  EXPECT_TRUE(bitmap.ColorTable().empty());
  // The nibbles give indices 1, 2, 5 on row 0 and 2, 1, 0 on row 1. Index 5 has no entry and comes
  // out black.
  EXPECT_EQ(Colors(bitmap), (std::vector<std::uint32_t>{Rgb(30, 20, 10), Rgb(50, 100, 200), 0,
                                                        Rgb(50, 100, 200), Rgb(30, 20, 10), 0}));
}

// With no pixels, only the recorded format changes.
TEST(RasterFormat, EmptyRasterChangesFormatOnly) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(TPixelFormat::Bits24);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::Bits24);
  EXPECT_TRUE(bitmap.Empty());
}

TEST(RasterMask, MarksPixelsOfTheTransparentColor) {
  // (1,2,4) differs from the transparent colour in one component and stays unmarked. Matches at
  // pixels 0 and 2 give mask bits 1010, or 0xA0.
  TBitmap bitmap = Row24({Rgb(1, 2, 3), Rgb(9, 9, 9), Rgb(1, 2, 3), Rgb(1, 2, 4)});
  bitmap.SetTransparentColor(Rgb(1, 2, 3));
  bitmap.SetTransparent(true);
  TBitmap mask = bitmap.CreateMask();
  EXPECT_EQ(mask.PixelFormat(), TPixelFormat::Bits1);
  EXPECT_EQ(mask.Width(), 4);
  EXPECT_EQ(mask.ScanLine(0)[0], 0xA0);
}

// A BMP image laid out by hand: 14-byte file header, 40-byte info header, table, pixels.
std::vector<std::uint8_t> Bmp(int width, int height, int bits, const std::vector<RGBQuad>& table,
                              const std::vector<std::uint8_t>& pixels, int colorsUsed) {
  // Header fields are written little-endian: 10 is the pixel data offset (54 plus 4 per table
  // entry), 14 the info header size, 18 and 22 width and height, 26 planes, 28 bits per pixel and
  // 46 colours used. Compression at 30 stays 0.
  std::vector<std::uint8_t> b(54);
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(10, static_cast<std::uint32_t>(54 + 4 * table.size()), 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  // A negative height is stored in two's complement, which marks a top-down image.
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, static_cast<std::uint32_t>(bits), 2);
  put(46, static_cast<std::uint32_t>(colorsUsed), 4);
  for (const RGBQuad& q : table) b.insert(b.end(), {q.Blue, q.Green, q.Red, 0});
  b.insert(b.end(), pixels.begin(), pixels.end());
  // The file size goes in last, once the table and pixels are appended.
  put(2, static_cast<std::uint32_t>(b.size()), 4);
  return b;
}

TEST(RasterBmp, LoadsBottomUpEightBitWithItsTable) {
  // The 7 x 7 device raster is replaced whole by the loaded image.
  TBitmap bitmap(7, 7, TPixelFormat::Device);
  // Two rows of 3 pixels (4 bytes each), stored bottom row first.
  const auto bmp = Bmp(3, 2, 8, {{0, 0, 255, 0}, {255, 0, 0, 0}}, {1, 1, 0, 0, 0, 1, 0, 0}, 2);
  bitmap.LoadFromBmpMemory(bmp);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::Bits8);
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.Height(), 2);
  ASSERT_EQ(bitmap.ColorTable().size(), 2u);
  EXPECT_EQ(bitmap.ScanLine(0)[1], 1);  // top row is the last one stored
  EXPECT_EQ(Colors(bitmap),
            (std::vector<std::uint32_t>{Rgb(255, 0, 0), Rgb(0, 0, 255), Rgb(255, 0, 0),
                                        Rgb(0, 0, 255), Rgb(0, 0, 255), Rgb(255, 0, 0)}));
}

TEST(RasterBmp, LoadsTopDownTwentyFourBit) {
  TBitmap bitmap;
  // 2 x 2, height -2: the first stored row is the top one. Rows are 8 bytes (6 + padding).
  const auto bmp = Bmp(2, -2, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}, 0);
  bitmap.LoadFromBmpMemory(bmp);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::Bits24);
  // Bytes are stored blue, green, red, so 1, 2, 3 reads as Rgb(3, 2, 1).
  EXPECT_EQ(Colors(bitmap), (std::vector<std::uint32_t>{Rgb(3, 2, 1), Rgb(6, 5, 4), Rgb(9, 8, 7),
                                                        Rgb(12, 11, 10)}));
}

TEST(RasterBmp, RejectsWhatItCannotTake) {
  // A valid 1 x 1, 24-bit image with its 3 pixel bytes padded to 4. Each copy spoils one field:
  // the signature, bits per pixel at 28, compression at 30, the last pixel byte, or width at 18.
  const auto good = Bmp(1, 1, 24, {}, {1, 2, 3, 0}, 0);
  auto badSignature = good;
  badSignature[0] = 'X';
  auto sixteenBits = good;
  sixteenBits[28] = 16;
  auto compressed = good;
  compressed[30] = 1;
  auto truncated = good;
  truncated.pop_back();
  auto zeroWidth = good;
  zeroWidth[18] = 0;
  for (const auto& bytes : {badSignature, sixteenBits, compressed, truncated, zeroWidth}) {
    TBitmap bitmap(2, 2, TPixelFormat::Bits24);
    EXPECT_THAT([&] { bitmap.LoadFromBmpMemory(bytes); },
                ThrowsMessage<EInvalidGraphic>(StrEq("Bitmap image is not valid")));
    EXPECT_EQ(bitmap.Width(), 2);  // left as it was
  }
}

// Rasters whose bytes a 32-bit size_t cannot take in one vector are refused as a failed
// allocation, and the raster keeps what it had: 65535 x 16385 at 32 bits is just over 4 GiB
// (under 200 KB once cut down to 32 bits), 65535 x 8193 just over 2 GiB (a vector's most there).
TEST(RasterSize, BeyondWhatOneBufferHoldsIsRefusedWhole) {
  if (sizeof(std::size_t) > 4)
    GTEST_SKIP() << "with a 64-bit size_t these are allocations of 2 and 4 GiB that may succeed";
  for (const std::pair<int, int>& size : {std::pair{65535, 16385}, std::pair{65535, 8193}}) {
    const int width = size.first, height = size.second;
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    TBitmap raster(3, 2, TPixelFormat::Bits32);
    EXPECT_THAT([&] { raster.SetSize(width, height); },
                ThrowsMessage<EOutOfResources>(StrEq("Out of system resources")));
    EXPECT_EQ(raster.Width(), 3);
    EXPECT_EQ(raster.Height(), 2);
  }
}

// Row 0 lands at y = -1 and is clipped. Row 1 lands on y = 0, and its column 1 would fall at x =
// 3, past the target's width.
TEST(RasterDraw, CopiesClippedAndConverted) {
  TBitmap source = Row24({Rgb(255, 0, 0), Rgb(0, 0, 255)});
  source.SetHeight(2);  // second row white
  TBitmap target(3, 3, TPixelFormat::Bits24);
  target.Fill(Rgb(0, 255, 0));
  source.Draw(target, 2, -1);  // only column 0 of the source's row 1 lands, at (2, 0)
  EXPECT_EQ(Colors(target),
            (std::vector<std::uint32_t>{Rgb(0, 255, 0), Rgb(0, 255, 0), Rgb(255, 255, 255),
                                        Rgb(0, 255, 0), Rgb(0, 255, 0), Rgb(0, 255, 0),
                                        Rgb(0, 255, 0), Rgb(0, 255, 0), Rgb(0, 255, 0)}));

  TBitmap indexed(2, 1, TPixelFormat::Bits8);
  indexed.SetColorTable({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 250, 0}});
  // Only source row 0 fits the 2 x 1 target, and each colour becomes the index of its nearest
  // table entry.
  source.Draw(indexed, 0, 0);
  EXPECT_EQ(indexed.ScanLine(0)[0], 2);  // (255,0,0) nearest (250,0,0)
  // Blue (0,0,255) matches entry 1 exactly.
  EXPECT_EQ(indexed.ScanLine(0)[1], 1);
}

TEST(RasterDraw, LeavesOutTransparentPixels) {
  TBitmap source = Row24({Rgb(9, 9, 9), Rgb(1, 1, 1)});
  source.SetTransparentColor(Rgb(9, 9, 9));
  source.SetTransparent(true);
  TBitmap target = Row24({Rgb(5, 5, 5), Rgb(5, 5, 5)});
  // Pixels of the transparent colour are skipped, so the target keeps (5,5,5) there.
  source.Draw(target, 0, 0);
  EXPECT_EQ(Colors(target), (std::vector<std::uint32_t>{Rgb(5, 5, 5), Rgb(1, 1, 1)}));
}

TEST(Graphics, IconDrawsOnlyItsOpaquePixels) {
  TBitmap mask(3, 1, TPixelFormat::Bits1);
  mask.SetColorTable({{0, 0, 0, 0}, {255, 255, 255, 0}});
  mask.ScanLine(0)[0] = 0x40;  // middle pixel see-through
  TIcon icon(Row24({Rgb(1, 0, 0), Rgb(2, 0, 0), Rgb(3, 0, 0)}), mask);
  EXPECT_EQ(icon.ClassName(), "TIcon");
  ASSERT_NE(icon.Mask(), nullptr);
  TBitmap target = Row24({Rgb(7, 7, 7), Rgb(7, 7, 7), Rgb(7, 7, 7)});
  // A set mask bit marks a see-through pixel, just as CreateMask sets bits for transparent pixels.
  // Only pixels with clear bits are copied.
  icon.Draw(target, 0, 0);
  EXPECT_EQ(Colors(target), (std::vector<std::uint32_t>{Rgb(1, 0, 0), Rgb(7, 7, 7), Rgb(3, 0, 0)}));
}

TEST(Graphics, MetafileFillsItsRectanglesOnly) {
  TMetafile picture(4, 2);
  // Rectangles are left, top, right, bottom and colour, with right and bottom exclusive, so this
  // fills x 1 and 2 of row 0. The blue one, added later, paints over x 2.
  picture.AddRect({1, 0, 3, 1, Rgb(255, 0, 0)});
  picture.AddRect({2, 0, 9, 9, Rgb(0, 0, 255)});  // clipped to the picture's 4 x 2
  EXPECT_EQ(picture.ClassName(), "TMetafile");
  TBitmap target(5, 2, TPixelFormat::Bits24);
  target.Fill(Rgb(0, 0, 0));
  picture.Draw(target, 0, 0);
  const std::uint32_t k = 0, r = Rgb(255, 0, 0), b = Rgb(0, 0, 255);
  // Column 4 lies outside the 4 x 2 picture and stays black.
  EXPECT_EQ(Colors(target), (std::vector<std::uint32_t>{k, r, b, b, k, k, k, b, b, k}));

  TBitmap indexed(4, 2, TPixelFormat::Bits8);
  // Drawing into an 8-bit raster is refused.
  EXPECT_THROW(picture.Draw(indexed, 0, 0), EInvalidGraphicOperation);
}

TEST(Graphics, RasterAssignDrawsOtherGraphics) {
  TMetafile picture(2, 1);
  picture.AddRect({0, 0, 1, 1, Rgb(0, 0, 255)});
  TBitmap bitmap;
  // Assigning a metafile draws it into a new 24-bit raster of the picture's size, and the unfilled
  // pixel comes out white.
  bitmap.Assign(&picture);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::Bits24);
  EXPECT_EQ(Colors(bitmap), (std::vector<std::uint32_t>{Rgb(0, 0, 255), Rgb(255, 255, 255)}));

  // The container owns a copy of the metafile and reports its class.
  TPicture container(std::make_unique<TMetafile>(picture));
  ASSERT_NE(container.Graphic(), nullptr);
  EXPECT_EQ(container.Graphic()->ClassName(), "TMetafile");
}

}  // namespace
}  // namespace leafloom

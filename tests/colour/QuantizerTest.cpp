// The octree quantizer and the reduction modes that use it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "colour/ColorQuantizer.h"
#include "colour/Reduction.h"
#include "platform/Errors.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

TBitmap Row24(const std::vector<PaletteEntry>& colors) {
  TBitmap bitmap(static_cast<std::int32_t>(colors.size()), 1, TPixelFormat::Bits24);
  std::uint8_t* p = bitmap.ScanLine(0);
  for (const PaletteEntry& c : colors) {
    *p++ = c.Blue;
    *p++ = c.Green;
    *p++ = c.Red;
  }
  return bitmap;
}

std::vector<PaletteEntry> Entries(const TPalette& palette) {
  std::vector<PaletteEntry> out(palette.Entries().begin(), palette.Entries().end());
  for (PaletteEntry& e : out) e.Flags = 0;  // the flag has no bearing on any colour
  return out;
}

constexpr PaletteEntry kRed{255, 0, 0, 0}, kBlue{0, 0, 255, 0}, kBlack{0, 0, 0, 0};

TEST(Octree, PalettesOfTheWorkedExamples) {
  struct Case {
    const char* Name;
    std::vector<PaletteEntry> Pixels;
    std::uint32_t Count;
    std::vector<PaletteEntry> Expected;  // leading entries; the rest up to Count are black
  } cases[] = {
      {"tree order: blue (child 1) before red (child 4)",
       {kRed, kRed, kBlue, kRed},
       256,
       {kBlue, kRed}},
      {"one colour: the pixel-weighted average, truncated",
       {kRed, kRed, kBlue, kRed},
       1,
       {{191, 0, 63, 0}}},
      {"the third colour merges the level-7 pair",
       {kRed, kBlue, {0, 0, 254, 0}},
       2,
       {{0, 0, 254, 0}, kRed}},
      {"fewer colours than asked: one entry each, in tree order",
       {{255, 255, 255, 0}, {0, 255, 0, 0}, kBlack, {0, 255, 0, 0}},
       8,
       {kBlack, {0, 255, 0, 0}, {255, 255, 255, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap raster = Row24(c.Pixels);
    const auto palette = BuildOctreePaletteForRaster(raster, c.Count, 8, false);
    std::vector<PaletteEntry> expected = c.Expected;
    expected.resize(c.Count, kBlack);
    EXPECT_EQ(Entries(*palette), expected);
  }
}

TEST(Octree, SystemColorsFrameTheQuantizedOnes) {
  TBitmap raster = Row24({kRed, kBlue});
  raster.SetPixelFormat(TPixelFormat::Device);
  const auto palette = BuildOctreePaletteForRaster(raster, 256, 8, true);
  EXPECT_EQ(raster.PixelFormat(), TPixelFormat::Bits24);
  ASSERT_EQ(palette->EntryCount(), 256);
  const TPalette& stock = TPalette::StockDefault();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(palette->Entry(i), stock.Entry(i)) << i;
    EXPECT_EQ(palette->Entry(246 + i), stock.Entry(10 + i)) << i;
  }
  EXPECT_EQ(palette->Entry(10), (PaletteEntry{0, 0, 255, 0}));
  EXPECT_EQ(palette->Entry(11), (PaletteEntry{255, 0, 0, 0}));
  EXPECT_EQ(palette->Entry(12), (PaletteEntry{0, 0, 0, 0}));
}

TEST(Octree, ManyColorsStayWithinTheLimit) {
  TBitmap raster(64, 64, TPixelFormat::Bits24);
  for (std::int32_t y = 0; y < 64; ++y)
    for (std::int32_t x = 0; x < 64; ++x) {
      std::uint8_t* p = raster.ScanLine(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(4 * x);
      p[1] = static_cast<std::uint8_t>(4 * y);
      p[2] = static_cast<std::uint8_t>(x ^ y);
    }
  TDIBReader reader(raster, TPixelFormat::Bits24);
  TColorQuantizer quantizer(16, 8);
  quantizer.AddRasterColors(reader);
  EXPECT_LE(quantizer.LeafTotal(), 16);
  EXPECT_GE(quantizer.LeafTotal(), 9);  // merging removes at most seven leaves at a time
}

// 8.4 million pixels of 255 pass 2^31 in one colour sum: the sums of one leaf, and those of a
// node that merges two leaves, must hold them.
TEST(Octree, LargeBrightRasters) {
  constexpr std::int32_t kWidth = 2048, kHeight = 4113;  // 8,423,424 pixels
  TBitmap raster(kWidth, kHeight, TPixelFormat::Bits24);
  for (std::int32_t y = 0; y < kHeight; ++y) std::memset(raster.ScanLine(y), 255, kWidth * 3);
  auto palette = BuildOctreePaletteForRaster(raster, 256, 8, false);
  EXPECT_EQ(palette->Entry(0), (PaletteEntry{255, 255, 255, 0}));
  EXPECT_EQ(palette->Entry(1), kBlack);

  // The lower rows one step darker: two leaves merged into one colour, 2057 rows of 255 and
  // 2056 of 254 average to 254.5, truncated.
  for (std::int32_t y = kHeight / 2 + 1; y < kHeight; ++y)
    std::memset(raster.ScanLine(y), 254, kWidth * 3);
  palette = BuildOctreePaletteForRaster(raster, 1, 8, false);
  EXPECT_EQ(palette->Entry(0), (PaletteEntry{254, 254, 254, 0}));
}

TEST(Octree, ReductionModes) {
  // Mode 7 with 1 bit: two colours fitted to the raster, pixels mapped to the nearer.
  TBitmap source = Row24({kRed, kRed, kBlue, {250, 0, 0, 0}});
  auto result = ReduceToPalette(source, OctreeColors, NoDiffusion, 1, nullptr);
  ASSERT_EQ(result->PixelFormat(), TPixelFormat::Bits8);
  EXPECT_EQ(result->ColorTable()[0], (RGBQuad{255, 0, 0, 0}));  // blue
  EXPECT_EQ(result->ColorTable()[1], (RGBQuad{0, 0, 253, 0}));  // red, averaged with (250,0,0)
  EXPECT_EQ(result->ColorTable()[2], RGBQuad{});
  EXPECT_EQ(std::vector<std::uint8_t>(result->ScanLine(0), result->ScanLine(0) + 4),
            (std::vector<std::uint8_t>{1, 1, 0, 1}));

  // Mode 8: the stock colours around the quantized ones.
  TBitmap second = Row24({{10, 200, 30, 0}});
  result = ReduceToPalette(second, OctreeWithSystemColors, NoDiffusion, 8, nullptr);
  EXPECT_EQ(result->ColorTable()[10], (RGBQuad{30, 200, 10, 0}));
  EXPECT_EQ(result->ScanLine(0)[0], 10);
  EXPECT_EQ(result->ColorTable()[255], (RGBQuad{255, 255, 255, 0}));

  // More than 256 colours asked for is a range failure; 40 would mean 256 and pass.
  for (std::int32_t bits : {9, 31, 41}) {  // only the low five bits count: 41 asks for 512
    TBitmap third = Row24({kRed});
    EXPECT_THAT([&] { ReduceToPalette(third, OctreeColors, NoDiffusion, bits, nullptr); },
                ThrowsMessage<ERangeError>(StrEq("Range check error")))
        << bits;
  }
}

}  // namespace
}  // namespace leafloom

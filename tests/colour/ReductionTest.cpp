// The reduction driver on its default path and on every other mode, and the fixed palettes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <set>

#include "colour/ColorLookup.h"
#include "colour/FixedPalettes.h"
#include "colour/Reduction.h"
#include "platform/Errors.h"
#include "tests/support/RasterHelpers.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using testsupport::Rgb;
using testsupport::Row24;

// Copies Width bytes from each row in turn, so it reads one byte per pixel and leaves out any
// padding at the end of a row; it is only meaningful on the 8-bit results.
std::vector<std::uint8_t> Indices(TBitmap& bitmap) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < bitmap.Height(); ++y)
    out.insert(out.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Width());
  return out;
}

// A page as the renderer leaves it: device format, white, with blue strokes.
TBitmap BluePage(std::int32_t width, std::int32_t height) {
  // Device rows are read here as four bytes a pixel, and bytes 0, 1, 2 are set to 255, 0, 0, which
  // is blue in blue-green-red order. Strokes run every 14 rows from row 10, with 8 pixels of
  // margin at each side. A stroke pixel is left white where (x/3 + y) % 4 is 0: on row 10, x = 8
  // gives 2 + 10 = 12, so it stays white, and x = 9 gives 13, so it turns blue.
  TBitmap page(width, height, TPixelFormat::Device);
  page.Fill(Rgb(255, 255, 255));
  for (std::int32_t y = 10; y < height - 10; y += 14)
    for (std::int32_t x = 8; x < width - 8; ++x)
      if ((x / 3 + y) % 4 != 0) {
        std::uint8_t* p = page.ScanLine(y) + 4 * x;
        p[0] = 255;
        p[1] = 0;
        p[2] = 0;
      }
  return page;
}

TEST(ReduceToPalette, BlueTextPageOnTheDefaultPath) {
  TBitmap page = BluePage(144, 176);
  const auto result = ReduceToPalette(page, WebCubePalette, NoDiffusion, 8, nullptr);
  // The driver converts the caller's raster to 24 bits in place before reducing it.
  EXPECT_EQ(page.PixelFormat(), TPixelFormat::Bits24);
  ASSERT_EQ(result->PixelFormat(), TPixelFormat::Bits8);
  EXPECT_EQ(result->Width(), 144);
  EXPECT_EQ(result->Height(), 176);
  const auto indices = Indices(*result);
  // Entry 5 of the web cube is pure blue and 215 is white, so a blue-on-white page uses only these
  // two indices.
  EXPECT_EQ(std::set<std::uint8_t>(indices.begin(), indices.end()),
            (std::set<std::uint8_t>{5, 215}));
  EXPECT_EQ(indices[0], 215);
  // Pixel (9, 10) is the first blue pixel on the first stroke row, worked through in BluePage.
  EXPECT_EQ(indices[10 * 144 + 8 + 1], 5);
  const auto web = BuildWebPalette();
  ASSERT_EQ(result->ColorTable().size(), 256u);
  // The colour table always has 256 slots: the 216 web colours are stored as blue-green-red quads,
  // and the slots after them are zero.
  for (int i = 0; i < 256; ++i) {
    const RGBQuad want =
        i < 216 ? RGBQuad{web->Entry(i).Blue, web->Entry(i).Green, web->Entry(i).Red, 0}
                : RGBQuad{};
    EXPECT_EQ(result->ColorTable()[static_cast<std::size_t>(i)], want) << i;
  }
}

TEST(ReduceToPalette, EveryPixelGetsItsLookupsAnswer) {
  // Odd sizes and random colours, several rows: whichever way the rows are walked (the web cube
  // by whole rows, the other modes serpentine through the engine), each pixel must end up with
  // the index its own lookup gives it.
  struct Case {
    const char* Name;
    std::uint8_t Mode;
    std::unique_ptr<TColorLookup> Lookup;
  };
  Case cases[] = {{"web cube", WebCubePalette, std::make_unique<TNetscapeColorLookup>()},
                  {"grey ramp", GrayRampPalette, std::make_unique<TGrayScaleLookup>()},
                  {"black and white", BlackWhitePalette, std::make_unique<TMonochromeLookup>()}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The fixed seed gives each mode the same random raster.
    std::mt19937 random(7);
    TBitmap source(37, 23, TPixelFormat::Bits24);
    for (int y = 0; y < 23; ++y)
      for (int i = 0; i < 37 * 3; ++i) source.ScanLine(y)[i] = static_cast<std::uint8_t>(random());
    // The copy is taken first because the call below may change the source, for example by
    // converting its format.
    TBitmap copy = source;
    const auto result = ReduceToPalette(source, c.Mode, NoDiffusion, 8, nullptr);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const std::uint8_t* p = copy.ScanLine(y) + 3 * x;
        std::uint8_t r, g, b;
        // The source bytes are blue, green, red, so they are passed to MatchColor in reverse
        // order. The colour it writes back into r, g and b is not used.
        ASSERT_EQ(result->ScanLine(y)[x], c.Lookup->MatchColor(p[2], p[1], p[0], r, g, b))
            << x << "," << y;
      }
  }
}

TEST(ReduceToPalette, EveryFixedPaletteMode) {
  // Only the CallerPalette case reads this two-entry palette; every other mode ignores it.
  const TPalette caller({{10, 20, 30, 0}, {200, 100, 0, 0}});
  struct Case {
    std::uint8_t Mode;
    std::uint32_t Color;
    std::uint8_t Index;
    std::size_t Important;  // palette entries in the colour table before the black padding
  } cases[] = {
      {WebCubePalette, Rgb(128, 128, 128), 86, 216},
      {WebCubePalette, Rgb(192, 192, 192), 129, 216},
      {WebCubePalette, Rgb(255, 0, 0), 180, 216},
      {WebCubePalette, Rgb(0, 255, 0), 30, 216},
      {WebCubePalette, Rgb(0, 0, 255), 5, 216},
      {WebCubePalette, Rgb(0, 0, 0), 0, 216},
      {SystemDefaultPalette, Rgb(250, 5, 5), 13, 20},
      {ScreenHalftonePalette, Rgb(255, 0, 0), 180, 256},
      {FourGrayPalette, Rgb(100, 100, 100), 1, 4},
      {BlackWhitePalette, Rgb(200, 200, 200), 1, 2},
      {BlackWhitePalette, Rgb(127, 127, 127), 0, 2},
      {GrayRampPalette, Rgb(255, 0, 0), 76, 256},
      {CallerPalette, Rgb(190, 90, 10), 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.Mode} << " colour " << std::hex << c.Color);
    TBitmap source = Row24({c.Color});
    const auto result = ReduceToPalette(source, c.Mode, NoDiffusion, 8, &caller);
    ASSERT_EQ(result->PixelFormat(), TPixelFormat::Bits8);
    EXPECT_EQ(result->ScanLine(0)[0], c.Index);
    ASSERT_EQ(result->ColorTable().size(), 256u);
    // A palette that fills all 256 slots has no padding to check.
    if (c.Important < 256) {
      EXPECT_EQ(result->ColorTable()[c.Important], RGBQuad{});
    }
    // The last palette entry is not all zero in any case listed, not even for the black-and-white
    // palette (white) or the caller's palette ({200, 100, 0}).
    EXPECT_NE(result->ColorTable()[c.Important - 1], RGBQuad{});
  }
}

TEST(ReduceToPalette, CallerKeepsItsPalette) {
  auto caller =
      std::make_unique<TPalette>(std::vector<PaletteEntry>{{0, 0, 0, 0}, {255, 255, 255, 0}});
  TBitmap source = Row24({Rgb(250, 250, 250), Rgb(3, 3, 3)});
  // The pixel 250 grey maps to white at 1 and the pixel 3 maps to black at 0.
  const auto result = ReduceToPalette(source, CallerPalette, NoDiffusion, 8, caller.get());
  // The caller's palette still has its two entries after the call.
  EXPECT_EQ(caller->EntryCount(), 2);
  EXPECT_EQ(Indices(*result), (std::vector<std::uint8_t>{1, 0}));
}

TEST(ReduceToPalette, KeepTrueColorCopiesEvenLargeRasters) {
  TBitmap source(1000, 501, TPixelFormat::Device);
  // Marks only the first byte of the last pixel of the last row, so the check below shows that the
  // copy reaches the far corner.
  source.ScanLine(500)[4 * 999] = 0x42;
  const auto result = ReduceToPalette(source, KeepTrueColor, NoDiffusion, 8, nullptr);
  EXPECT_EQ(result->PixelFormat(), TPixelFormat::Bits24);
  EXPECT_EQ(result->Width(), 1000);
  EXPECT_EQ(result->Height(), 501);
  EXPECT_EQ(result->PixelColor(999, 500), Rgb(255, 255, 0x42));
  EXPECT_EQ(source.PixelFormat(), TPixelFormat::Device);  // only the copy was converted
}

// Same size as the true-colour case, but reduced to 8 bits.
TEST(ReduceToPalette, LargeRasterStillReducesToEightBits) {
  TBitmap source = BluePage(1000, 501);
  const auto result = ReduceToPalette(source, WebCubePalette, NoDiffusion, 8, nullptr);
  EXPECT_EQ(result->PixelFormat(), TPixelFormat::Bits8);
  EXPECT_EQ(result->Width(), 1000);
  // Pixel (999, 500) lies in the right-hand margin (x ≥ 992), so it is white.
  EXPECT_EQ(result->ScanLine(500)[999], 215);
}

// Covers a caller mode with no palette, mode numbers 12 and 255, and dither values 7 and 200. None
// of them throws; each returns a raster that is not null but is empty.
TEST(ReduceToPalette, ModesThatNameNothingGiveAnEmptyRaster) {
  struct Case {
    std::uint8_t Mode, Dither;
  } cases[] = {{CallerPalette, NoDiffusion},
               {12, NoDiffusion},
               {255, NoDiffusion},
               {WebCubePalette, 7},
               {FourGrayPalette, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.Mode} << "/" << int{c.Dither});
    TBitmap source(3, 2, TPixelFormat::Bits4);
    std::unique_ptr<TBitmap> result;
    ASSERT_NO_THROW(result = ReduceToPalette(source, c.Mode, c.Dither, 8, nullptr));
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->Empty());
    // The source is converted to 24 bits even when nothing is produced.
    EXPECT_EQ(source.PixelFormat(), TPixelFormat::Bits24);
  }
  // An empty caller palette also gives an empty raster.
  TPalette empty({});
  TBitmap source(3, 2, TPixelFormat::Bits24);
  EXPECT_TRUE(ReduceToPalette(source, CallerPalette, NoDiffusion, 8, &empty)->Empty());
}

TEST(ReduceToPalette, SizeLimits) {
  TBitmap one = Row24({Rgb(0, 0, 255)});
  const auto result = ReduceToPalette(one, WebCubePalette, NoDiffusion, 8, nullptr);
  EXPECT_EQ(result->Width(), 1);
  EXPECT_EQ(result->Height(), 1);
  EXPECT_EQ(result->ScanLine(0)[0], 5);

  // A zero width or a zero height is rejected with a GIFException, unlike the unknown modes above,
  // which return an empty raster.
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}}) {
    TBitmap empty(w, h, TPixelFormat::Device);
    EXPECT_THAT([&] { ReduceToPalette(empty, WebCubePalette, NoDiffusion, 8, nullptr); },
                ThrowsMessage<GIFException>(StrEq("Invalid image dimensions")));
  }
}

// The web cube entries checked here match index = 36·r + 6·g + b over levels 0 to 5 in steps of
// 51. For example, 87 = 36·2 + 6·2 + 3 gives (102, 102, 153).
TEST(FixedPalettes, LayoutAndFlags) {
  const auto web = BuildWebPalette();
  ASSERT_EQ(web->EntryCount(), 216);
  EXPECT_EQ(web->Entry(0), (PaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(web->Entry(5), (PaletteEntry{0, 0, 255, 0}));
  EXPECT_EQ(web->Entry(30), (PaletteEntry{0, 255, 0, 0}));
  EXPECT_EQ(web->Entry(180), (PaletteEntry{255, 0, 0, 0}));
  EXPECT_EQ(web->Entry(87), (PaletteEntry{102, 102, 153, 0}));
  EXPECT_EQ(web->Entry(215), (PaletteEntry{255, 255, 255, 0}));

  const auto ramp = BuildGrayRampPalette();
  ASSERT_EQ(ramp->EntryCount(), 256);
  // Entry n of the grey ramp is (n, n, n), carrying the kNoCollapse flag.
  for (int n : {0, 1, 128, 255})
    EXPECT_EQ(ramp->Entry(n),
              (PaletteEntry{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n),
                            static_cast<std::uint8_t>(n), kNoCollapse}));
  // The two-colour and four-grey palettes carry flag 4 on every entry, where the web cube carries
  // 0.
  const auto bw = BuildBlackWhitePalette();
  EXPECT_EQ(std::vector<PaletteEntry>(bw->Entries().begin(), bw->Entries().end()),
            (std::vector<PaletteEntry>{{0, 0, 0, 4}, {255, 255, 255, 4}}));
  const auto four = BuildFourGrayPalette();
  EXPECT_EQ(std::vector<PaletteEntry>(four->Entries().begin(), four->Entries().end()),
            (std::vector<PaletteEntry>{
                {0, 0, 0, 4}, {128, 128, 128, 4}, {192, 192, 192, 4}, {255, 255, 255, 4}}));
  EXPECT_EQ(BuildScreenHalftonePalette()->EntryCount(), 256);
}

TEST(RequireSystemHandle, NullRaisesOutOfResources) {
  int handle = 0;
  // A handle that is not null comes back unchanged.
  EXPECT_EQ(RequireSystemHandle(&handle), &handle);
  // With errno cleared, the generic message is used; with errno set, the strerror text for it
  // becomes the message.
  errno = 0;
  EXPECT_THAT([] { RequireSystemHandle(static_cast<int*>(nullptr)); },
              ThrowsMessage<EOutOfResources>(StrEq("Out of system resources")));
  errno = ENOMEM;
  const std::string text = std::strerror(ENOMEM);
  EXPECT_THAT([] { RequireSystemHandle(static_cast<int*>(nullptr)); },
              ThrowsMessage<EOutOfResources>(StrEq(text)));
}

}  // namespace
}  // namespace leafloom

// Row access: the reader's in-place conversion and the writer's layout, hand-over and failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "colour/DIB.h"
#include "colour/FixedPalettes.h"
#include "platform/Errors.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// Reads four bytes from offset at as a little-endian 32-bit value, the byte order of the header
// fields.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

TEST(DIBWriter, RowBytesArePaddedToFourBytes) {
  struct Case {
    TPixelFormat Format;
    std::int32_t Width;
    std::int32_t RowBytes;
  } cases[] = {{TPixelFormat::Bits8, 1, 4},
               {TPixelFormat::Bits8, 5, 8},
               {TPixelFormat::Bits24, 5, 16},
               {TPixelFormat::Bits24, 4, 12}};
  // Rows round up to a multiple of four bytes: 24-bit width 5 needs 15 bytes and gets 16, width 4
  // needs exactly 12.
  for (const Case& c : cases) {
    TBitmap target;
    TDIBWriter writer(target, c.Format, c.Width, 3, nullptr);
    std::uint8_t* top = writer.GetRow(0);
    EXPECT_EQ(writer.RowBytes(), c.RowBytes);
    // Row 0 is the last row of the bottom-up buffer, row 2 the first.
    EXPECT_EQ(top - writer.GetRow(2), 2 * c.RowBytes);
    EXPECT_EQ(top - writer.GetRow(1), c.RowBytes);
  }
}

TEST(DIBWriter, HandsTheRowsOverTopDown) {
  TBitmap target(1, 1, TPixelFormat::Device);
  {
    TDIBWriter writer(target, TPixelFormat::Bits24, 2, 3, nullptr);
    // Row r gets 10 * r + 1 in its six pixel bytes, so rows 0, 1 and 2 hold 1, 11 and 21 and any
    // swap shows.
    for (std::int32_t r = 0; r < 3; ++r)
      std::fill_n(writer.GetRow(r), 6, static_cast<std::uint8_t>(10 * r + 1));
    writer.Finish();
  }
  // Finish replaces the target's 1 x 1 device bitmap with the writer's format and size.
  ASSERT_EQ(target.PixelFormat(), TPixelFormat::Bits24);
  ASSERT_EQ(target.Width(), 2);
  ASSERT_EQ(target.Height(), 3);
  // Byte 5 is the last byte of the two 3-byte pixels in the row.
  for (std::int32_t r = 0; r < 3; ++r) EXPECT_EQ(target.ScanLine(r)[5], 10 * r + 1) << r;
}

TEST(DIBWriter, WebPaletteGivesTwoHundredFiftySixEntries) {
  const auto web = BuildWebPalette();
  TBitmap target;
  TDIBWriter writer(target, TPixelFormat::Bits8, 2, 1, web.get());
  writer.GetRow(0)[0] = 5;
  writer.GetRow(0)[1] = 215;
  const auto header = writer.HeaderBlock();
  // 40 header bytes plus 256 table entries of 4 bytes each: 40 + 1024 = 1064.
  ASSERT_EQ(header.size(), 1064u);
  EXPECT_EQ(Le32(header, 0), 40u);
  EXPECT_EQ(Le32(header, 8), 1u);                  // height positive: bottom-up
  EXPECT_EQ(header[14], 8);                        // bit count
  EXPECT_EQ(Le32(header, 32), 256u);               // colours used
  EXPECT_EQ(Le32(header, 36), 216u);               // important colours
  EXPECT_EQ(Le32(header, 40 + 4 * 5), 0x0000FFu);  // entry 5 (0,0,255) as blue, green, red, 0
  writer.Finish();

  ASSERT_EQ(target.ColorTable().size(), 256u);
  for (int i = 0; i < 216; ++i) {
    const PaletteEntry& e = web->Entry(i);
    EXPECT_EQ(target.ColorTable()[static_cast<std::size_t>(i)],
              (RGBQuad{e.Blue, e.Green, e.Red, 0}))
        << i;
  }
  // Entries past the palette's 216 are zero-filled.
  for (int i = 216; i < 256; ++i)
    EXPECT_EQ(target.ColorTable()[static_cast<std::size_t>(i)], RGBQuad{}) << i;
  EXPECT_EQ(target.ScanLine(0)[0], 5);
  EXPECT_EQ(target.ScanLine(0)[1], 215);
}

TEST(DIBWriter, NoPaletteGivesAllBlackTable) {
  TBitmap target;
  TDIBWriter writer(target, TPixelFormat::Bits8, 1, 1, nullptr);
  writer.GetRow(0)[0] = 3;
  // Without a palette the important-colour count is 0.
  EXPECT_EQ(Le32(writer.HeaderBlock(), 36), 0u);
  writer.Finish();
  EXPECT_EQ(target.ColorTable(), std::vector<RGBQuad>(256));
}

TEST(DIBWriter, WithoutRowAccessTheTargetStaysAsItWas) {
  TBitmap target(3, 2, TPixelFormat::Bits32);
  TDIBWriter writer(target, TPixelFormat::Bits8, 5, 5, nullptr);
  // Finish with no GetRow call keeps the target's earlier format and size.
  writer.Finish();
  EXPECT_EQ(target.PixelFormat(), TPixelFormat::Bits32);
  EXPECT_EQ(target.Width(), 3);
  EXPECT_EQ(target.Height(), 2);
}

TEST(DIBWriter, Failures) {
  TBitmap target;
  // Bits1, Bits4, Bits32 and Device are refused by the constructor itself.
  for (TPixelFormat f :
       {TPixelFormat::Bits1, TPixelFormat::Bits4, TPixelFormat::Bits32, TPixelFormat::Device})
    EXPECT_THAT([&] { TDIBWriter(target, f, 1, 1, nullptr); },
                ThrowsMessage<GIFException>(StrEq("Unsupported PixelFormat")));
  for (const std::pair<int, int>& size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, 5}})
    EXPECT_THAT([&] { TDIBWriter(target, TPixelFormat::Bits8, size.first, size.second, nullptr); },
                ThrowsMessage<GIFException>(StrEq("Invalid image dimensions")));
  TDIBWriter writer(target, TPixelFormat::Bits8, 4, 4, nullptr);
  // Valid rows run from 0 to height - 1; -1 and 4 lie just outside for height 4.
  for (std::int32_t row : {-1, 4})
    EXPECT_THAT([&] { writer.GetRow(row); },
                ThrowsMessage<EInvalidGraphicOperation>(StrEq("Scan line index out of range")));
}

#ifndef __EMSCRIPTEN__
// Runs in a child process with 1 GiB of address space, where a 1.6 GB pixel buffer cannot be
// allocated; exits 0 when the writer reports it and keeps no half-built buffers.
[[noreturn]] void BuildWriterBeyondMemory() {
  rlimit limit{};
  // 1 << 30 bytes is 1 GiB, below the 40000 * 40000 = 1.6e9 bytes this 8-bit raster needs; 40000
  // is a multiple of four, so rows carry no padding.
  limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
  setrlimit(RLIMIT_AS, &limit);
  TBitmap target;
  TDIBWriter writer(target, TPixelFormat::Bits8, 40000, 40000, nullptr);
  try {
    // The failure is expected here, not in the constructor, so the buffer is requested at the
    // first row access; reaching exit code 2 means nothing was thrown.
    writer.GetRow(0);
  } catch (const EOutOfMemory& e) {
    std::fputs(e.what(), stderr);
    // An empty header block shows no partial state was kept; std::_Exit ends the child at once
    // without running destructors.
    std::_Exit(writer.HeaderBlock().empty() ? 0 : 1);
  }
  std::_Exit(2);
}
#endif

TEST(DIBWriterDeathTest, PixelBufferThatCannotBeHadIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "WebAssembly has no child processes and no address-space limit";
#else
  // The anchored pattern requires standard error to be exactly the exception message written by
  // fputs.
  EXPECT_EXIT(BuildWriterBeyondMemory(), testing::ExitedWithCode(0),
              "^Failed to allocate memory for GIF DIB$");
#endif
}

TEST(DIBReader, ConvertsTheRasterForGood) {
  TBitmap raster(2, 2, TPixelFormat::Device);  // starts white
  raster.ScanLine(1)[4] = 0x12;                // blue of pixel (1, 1)
  {
    TDIBReader reader(raster, TPixelFormat::Bits24);
    // In 24-bit rows pixel 1 starts at byte 3, so byte 3 is the blue set above and byte 4 its
    // green, still white.
    EXPECT_EQ(reader.GetRow(1)[3], 0x12);
    EXPECT_EQ(reader.GetRow(1)[4], 0xFF);
    for (std::int32_t row : {-1, 2})
      EXPECT_THAT([&] { reader.GetRow(row); },
                  ThrowsMessage<EInvalidGraphicOperation>(StrEq("Scan line index out of range")));
  }
  EXPECT_EQ(raster.PixelFormat(), TPixelFormat::Bits24);
  // The conversion outlasts the reader: the raster stays 24-bit, and PixelColor puts blue 0x12 in
  // its third byte above green and red of 0xFF.
  EXPECT_EQ(raster.PixelColor(1, 1), 0x12FFFFu);
}

}  // namespace
}  // namespace leafloom

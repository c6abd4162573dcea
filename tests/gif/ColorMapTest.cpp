// Colour tables: growth, padding on output, lookups, warnings and the reorder by use.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "gif/document/Document.h"
#include "gif/stream/Encoder.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Palette.h"
#include "tests/support/GifBytes.h"

namespace leafloom {
namespace {

using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;
using Bytes = std::vector<std::uint8_t>;

// Puts v into each of the three low bytes, so Grey(3) is 0x030303; values from 0 to 255 give
// distinct colours, which the lookups below rely on.
TColorValue Grey(int v) { return static_cast<TColorValue>(v * 0x010101); }

// The written table is the colour count rounded up to a power of two, with zero staying zero and
// one rising to two; the extra slots are written as black triples.
TEST(ColorMap, WritesEntriesPaddedToAPowerOfTwo) {
  // Pairs of colours appended and entries written: 3 becomes 4, 5 becomes 8 and 216 becomes 256.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 2},     {2, 2},    {3, 4},
                                       {5, 8}, {216, 256}, {256, 256}};
  for (const auto& [count, written] : cases) {
    SCOPED_TRACE(count);
    TGIFLocalColorMap table(nullptr);
    for (int i = 0; i < count; ++i)
      table.AppendColor(0x00030200u | static_cast<TColorValue>(i + 1) % 256);
    TMemoryStream out;
    table.WriteTable(out);
    // Each entry takes three bytes, so 5 colours give 8 × 3 = 24 bytes.
    ASSERT_EQ(out.Bytes().size(), static_cast<std::size_t>(written) * 3);
    for (int i = 0; i < written; ++i) {
      const std::size_t at = static_cast<std::size_t>(i) * 3;
      const Bytes triple(out.Bytes().begin() + static_cast<std::ptrdiff_t>(at),
                         out.Bytes().begin() + static_cast<std::ptrdiff_t>(at) + 3);
      // Slots below the count hold the appended colours; the rest are padding.
      if (i < count)
        EXPECT_EQ(triple, (Bytes{static_cast<std::uint8_t>(i + 1), 2, 3}));
      else
        EXPECT_EQ(triple, (Bytes{0, 0, 0}));
    }
    // The empty table is the one count not passed to BitsForColorCount: it reports zero index
    // bits.
    EXPECT_EQ(table.IndexBits(), count == 0 ? 0 : BitsForColorCount(count));
  }
}

// Capacity starts at 16, doubles to 64 and then grows by 32 at a time up to 256; each append
// returns the new entry's index.
TEST(ColorMap, CapacityGrowsInStepsAndOverflowsAt257) {
  TGIFLocalColorMap table(nullptr);
  std::vector<int> capacities;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(table.AppendColor(Grey(i)), i);
    // A capacity is recorded only when it differs from the last one, so the vector lists each step
    // once.
    if (capacities.empty() || capacities.back() != table.EntryCapacity())
      capacities.push_back(table.EntryCapacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{16, 32, 64, 96, 128, 160, 192, 224, 256}));
  // The 257th append throws and leaves the 256 entries as they were.
  EXPECT_THAT([&] { table.AppendColor(0x123456); },
              ThrowsMessage<GIFException>(StrEq("Color table overflow")));
  EXPECT_EQ(table.ColorCount(), 256);
  EXPECT_EQ(table.ColorAt(255), Grey(255));
}

// Colours are stored as three bytes with the low byte first, and the top byte of a value is
// ignored.
TEST(ColorMap, ColorValuesKeepTheirBytesAndDropTheTopByte) {
  TGIFLocalColorMap table(nullptr);
  table.AppendColor(0x00332211);
  // Differs from the first value only in the top byte, so both entries hold the same colour.
  table.AppendColor(0xFF332211);
  EXPECT_EQ(table.Entries()[0], (ColorTriple{0x11, 0x22, 0x33}));
  EXPECT_EQ(table.ColorAt(0), 0x00332211u);
  EXPECT_EQ(table.ColorAt(1), 0x00332211u);
  // With two equal entries and no sort flag the lookup yields the later index 1, and nothing is
  // appended because an entry matches.
  EXPECT_EQ(table.FindOrAppendColor(0x00332211), 1);
  // No entry matches, so the colour is appended and its new index 2 returned.
  EXPECT_EQ(table.FindOrAppendColor(0x00010203), 2);
  // A failed plain lookup returns -1 and does not append.
  EXPECT_EQ(table.FindColor(0x00999999), -1);
}

TEST(ColorMap, BadIndicesWarnFallBackOrFail) {
  TGIFDocument doc;
  // The frame belongs to this document, so warnings from its table reach this log.
  testsupport::WarningLog warnings(doc);
  TGIFSubImage frame(&doc);
  TGIFColorMap& table = frame.LocalTable();
  // An empty table has no entry to fall back on, so the lookup warns and then throws.
  EXPECT_THAT([&] { table.ColorAt(0); },
              ThrowsMessage<GIFException>(StrEq("Color table is empty")));
  EXPECT_EQ(warnings.Texts, (std::vector<std::string>{"Invalid color index"}));

  for (int i = 1; i <= 3; ++i) table.AppendColor(Grey(i));
  // Out-of-range indices on either side warn and fall back to entry 0; with the empty lookup above
  // that makes three warnings.
  EXPECT_EQ(table.ColorAt(5), Grey(1));
  EXPECT_EQ(table.ColorAt(-1), Grey(1));
  EXPECT_EQ(warnings.Texts.size(), 3u);

  // RemoveEntry does not fall back: index 3 of a three-entry table throws and nothing is removed.
  EXPECT_THAT([&] { table.RemoveEntry(3); },
              ThrowsMessage<GIFException>(StrEq("Invalid color index")));
  EXPECT_EQ(table.ColorCount(), 3);
  // Removing entry 0 shifts the rest down, so Grey(2) is now at index 0.
  table.RemoveEntry(0);
  EXPECT_EQ(table.ColorCount(), 2);
  EXPECT_EQ(table.ColorAt(0), Grey(2));
}

// A frame of one row with the given pixels and a table of the given colours.
std::unique_ptr<TGIFSubImage> RowFrame(TGIFDocument& doc, const std::vector<TColorValue>& colors,
                                       const Bytes& pixels) {
  auto frame = std::make_unique<TGIFSubImage>(&doc);
  // Placed before the copy, so the pixel area spans the whole row when std::copy writes
  // pixels.size() bytes into it.
  frame->PlaceFrame(0, 0, static_cast<std::uint16_t>(pixels.size()), 1);
  for (TColorValue c : colors) frame->LocalTable().AppendColor(c);
  std::copy(pixels.begin(), pixels.end(), frame->Pixels());
  return frame;
}

// Pixels 2, 2, 2, 0 use entry 2 three times, entry 0 once and entry 1 never, so the table becomes
// Grey(12), Grey(10) with a count of 2 and pixels are rewritten 2 to 0 and 0 to 1.
TEST(ColorMap, SortByUseReordersRemapsAndDropsUnused) {
  TGIFDocument doc;
  auto frame = RowFrame(doc, {Grey(10), Grey(11), Grey(12)}, {2, 2, 2, 0});
  TGIFColorMap& table = frame->LocalTable();
  EXPECT_TRUE(table.SortByUse());
  EXPECT_TRUE(table.SortedByUse());
  EXPECT_EQ(table.ColorCount(), 2);
  EXPECT_EQ(table.ColorAt(0), Grey(12));
  EXPECT_EQ(table.ColorAt(1), Grey(10));
  EXPECT_EQ(table.Entries()[2], ColorToTriple(Grey(11)));  // kept behind the count
  EXPECT_THAT(Bytes(frame->Pixels(), frame->Pixels() + 4), ElementsAre(0, 0, 0, 1));
}

// Uses of 3, 2, 1 and 0 already fall with the index, so nothing is moved or remapped; unlike the
// case above, the unused last entry still counts, and the call still returns true and sets the
// flag.
TEST(ColorMap, SortByUseOfAnOrderedTableKeepsEverything) {
  TGIFDocument doc;
  auto frame = RowFrame(doc, {Grey(1), Grey(2), Grey(3), Grey(4)}, {0, 0, 0, 1, 1, 2});
  TGIFColorMap& table = frame->LocalTable();
  EXPECT_TRUE(table.SortByUse());
  EXPECT_TRUE(table.SortedByUse());
  EXPECT_EQ(table.ColorCount(), 4);
  EXPECT_THAT(Bytes(frame->Pixels(), frame->Pixels() + 6), ElementsAre(0, 0, 0, 1, 1, 2));
  // A single entry cannot be sorted.
  auto single = RowFrame(doc, {Grey(1)}, {0});
  EXPECT_FALSE(single->LocalTable().SortByUse());
  EXPECT_FALSE(single->LocalTable().SortedByUse());
}

TEST(ColorMap, FindColorSearchDirectionFollowsTheSortFlag) {
  TGIFDocument doc;
  // Falling use by index, so sorting changes nothing but the flag; entries 3 and 7 are equal.
  std::vector<TColorValue> colors;
  // Grey(0) to Grey(6) sit at indices 0 to 6, and Grey(3) again at 7.
  for (int i = 0; i < 8; ++i) colors.push_back(i == 7 ? Grey(3) : Grey(i));
  Bytes pixels;
  // Index i is repeated 8 - i times, giving uses 8, 7, ..., 1.
  for (int i = 0; i < 8; ++i)
    pixels.insert(pixels.end(), static_cast<std::size_t>(8 - i), static_cast<std::uint8_t>(i));
  auto frame = RowFrame(doc, colors, pixels);
  TGIFColorMap& table = frame->LocalTable();
  // Unsorted, equal entries resolve to the higher index.
  EXPECT_EQ(table.FindColor(Grey(3)), 7);
  ASSERT_TRUE(table.SortByUse());
  // Once flagged sorted, the lower index is found, which is also the more used of the two.
  EXPECT_EQ(table.FindColor(Grey(3)), 3);
  table.AppendColor(Grey(200));  // any change clears the flag
  EXPECT_FALSE(table.SortedByUse());
}

TEST(ColorMap, GlobalTableSortsOnlyWithFramesAndRemapsFramesUsingIt) {
  TGIFDocument doc;
  TGIFColorMap& global = doc.GlobalTable();
  for (int i = 0; i < 3; ++i) global.AppendColor(Grey(i));
  // With no frames there is no use to count, so the call fails and leaves the flag off.
  EXPECT_FALSE(global.SortByUse());
  EXPECT_FALSE(global.SortedByUse());

  // The first two frames have no local colours and so draw on the global table: index 2 is used
  // four times, 1 twice and 0 never.
  doc.AppendFrame(RowFrame(doc, {}, {1, 2, 2}));
  doc.AppendFrame(RowFrame(doc, {}, {2, 1, 2}));
  doc.AppendFrame(RowFrame(doc, {Grey(9), Grey(8), Grey(7)}, {2, 2, 2}));  // its own table
  // Only the two global-table frames are counted, giving Grey(2), Grey(1); their pixels map 2 to 0
  // while 1 stays 1.
  EXPECT_TRUE(global.SortByUse());
  EXPECT_EQ(global.ColorCount(), 2);
  EXPECT_EQ(global.ColorAt(0), Grey(2));
  EXPECT_EQ(global.ColorAt(1), Grey(1));
  EXPECT_THAT(Bytes(doc.FrameAt(0)->Pixels(), doc.FrameAt(0)->Pixels() + 3), ElementsAre(1, 0, 0));
  EXPECT_THAT(Bytes(doc.FrameAt(1)->Pixels(), doc.FrameAt(1)->Pixels() + 3), ElementsAre(0, 1, 0));
  // The frame with its own table keeps 2, 2, 2 although index 2 was remapped in the others.
  EXPECT_THAT(Bytes(doc.FrameAt(2)->Pixels(), doc.FrameAt(2)->Pixels() + 3), ElementsAre(2, 2, 2));
}

TEST(ColorMap, RemapFollowsTheTransparentIndex) {
  TGIFDocument doc;
  // Entry 2 is used twice, entries 1 and 0 once each, so entry 2 moves to the front and the
  // transparent entry 0 moves back.
  auto frame = RowFrame(doc, {Grey(1), Grey(2), Grey(3)}, {2, 2, 1, 0});
  auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
  control->SetTransparencyOn(true);
  control->SetTransparentEntry(0);
  // The raw pointer is kept first because std::move hands the unique_ptr to the extension list.
  TGIFGraphicControlExtension* gce = control.get();
  frame->Extensions().AppendExtension(std::move(control));
  ASSERT_TRUE(frame->LocalTable().SortByUse());
  EXPECT_EQ(frame->LocalTable().ColorAt(0), Grey(3));
  EXPECT_EQ(gce->TransparentEntry(), 2);  // entry 0 moved to 2
}

TEST(ColorMap, TakesPalettesQuadsAndRasterTables) {
  TGIFLocalColorMap table(nullptr);
  const RGBQuad quads[] = {{0x30, 0x20, 0x10, 0}, {0x03, 0x02, 0x01, 9}};
  // Each quad is taken with its first three bytes in reverse order and its fourth ignored, as the
  // 9 in the second quad shows.
  table.TakeQuadTable(quads, 2);
  EXPECT_EQ(table.ColorCount(), 2);
  EXPECT_EQ(table.Entries()[0], (ColorTriple{0x10, 0x20, 0x30}));
  EXPECT_EQ(table.Entries()[1], (ColorTriple{0x01, 0x02, 0x03}));

  // Converting back gives one palette entry per colour, in the same byte order and with the
  // kNoCollapse flag.
  const std::unique_ptr<TPalette> palette = table.MakeSystemPalette();
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->Entry(0), (PaletteEntry{0x10, 0x20, 0x30, kNoCollapse}));
  EXPECT_EQ(palette->EntryCount(), 2);

  TGIFLocalColorMap fromPalette(nullptr);
  fromPalette.TakeSystemPalette(palette.get());
  EXPECT_EQ(fromPalette.ColorCount(), 2);
  EXPECT_EQ(fromPalette.ColorAt(1), 0x00030201u);
  // A null palette empties the table, and an empty table makes no palette.
  fromPalette.TakeSystemPalette(nullptr);
  EXPECT_EQ(fromPalette.ColorCount(), 0);
  EXPECT_EQ(fromPalette.MakeSystemPalette(), nullptr);

  // An 8-bit bitmap whose 16-entry colour table is taken whole.
  TBitmap raster(4, 1, TPixelFormat::Bits8);
  std::vector<RGBQuad> rasterTable(16);
  for (int i = 0; i < 16; ++i)
    rasterTable[static_cast<std::size_t>(i)] = RGBQuad{static_cast<std::uint8_t>(i), 0, 0, 0};
  rasterTable[5] = rasterTable[3];  // duplicates are kept
  raster.SetColorTable(rasterTable);
  TGIFLocalColorMap fromRaster(nullptr);
  fromRaster.TakeDeviceColorTable(raster);
  ASSERT_EQ(fromRaster.ColorCount(), 16);
  // A quad's first byte lands in bits 16 to 23, so entry 5, a copy of entry 3, reads 0x00030000.
  EXPECT_EQ(fromRaster.ColorAt(5), 0x00030000u);
  EXPECT_EQ(fromRaster.ColorAt(15), 0x000F0000u);
}

TEST(ColorMap, CopyReadAndRefusals) {
  TGIFLocalColorMap source(nullptr);
  for (int i = 0; i < 20; ++i) source.AppendColor(Grey(i));
  TGIFGlobalColorMap copy(nullptr);
  // Copying 20 entries gives a capacity of 32, the first growth step that holds them.
  copy.CopyFrom(&source);
  EXPECT_EQ(copy.ColorCount(), 20);
  EXPECT_EQ(copy.EntryCapacity(), 32);
  EXPECT_EQ(copy.ColorAt(19), Grey(19));

  TBitmap raster;
  // CopyFrom takes colour tables but rejects a bitmap with an EConvertError naming both classes.
  EXPECT_THAT(
      [&] { copy.CopyFrom(&raster); },
      ThrowsMessage<EConvertError>(StrEq("Cannot assign a TBitmap to a TGIFGlobalColorMap")));

  // Seven bytes: two entries use six, leaving one byte for the second read.
  TMemoryStream in(Bytes{1, 2, 3, 4, 5, 6, 7});
  // Reading replaces the 20 entries; entry 1 is built from bytes 4, 5, 6 with the first as the low
  // byte.
  copy.ReadTable(in, 2);
  EXPECT_EQ(copy.ColorCount(), 2);
  EXPECT_EQ(copy.ColorAt(1), 0x00060504u);
  // The second read finds only the byte 7 where six are needed.
  EXPECT_THAT([&] { copy.ReadTable(in, 2); },
              ThrowsMessage<GIFException>(StrEq("Premature end of data")));
}

}  // namespace
}  // namespace leafloom

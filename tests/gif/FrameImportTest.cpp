// Frames filled from rasters and other graphics: colour tables, indices, transparency, progress,
// and a whole document of imported pages read back by giflib.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "gif/document/Document.h"
#include "gif/document/Extension.h"
#include "gif/document/SubImage.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Graphics.h"
#include "platform/Stream.h"
#include "tests/support/GifDecode.h"
#include "tests/support/RasterHelpers.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using testsupport::PutPixel;
using testsupport::Rgb;
using testsupport::Row24;

// A page as the renderer leaves it: device format, white, blue strokes.
TBitmap BluePage(int seed) {
  // Strokes fall every 13 rows from row 8 + seed, and a pixel is skipped when (x*7 + y*seed) % 5
  // is 0, so each seed gives a different page.
  TBitmap page(144, 176, TPixelFormat::Device);
  for (int y = 8 + seed; y < 170; y += 13)
    for (int x = 6; x < 138; ++x)
      if ((x * 7 + y * seed) % 5 != 0) PutPixel(page, x, y, Rgb(0, 0, 255));
  return page;
}

std::vector<std::uint8_t> FramePixels(const TGIFSubImage& frame) {
  // Copies the frame's index bytes, PixelBytes of them, for whole-vector comparison.
  return {frame.Pixels(), frame.Pixels() + frame.PixelBytes()};
}

std::vector<ColorTriple> Table(const TGIFSubImage& frame) {
  const auto& table = frame.LocalTable();
  // Copies only the ColorCount entries in use, not the table's full capacity.
  return {table.Entries(), table.Entries() + table.ColorCount()};
}

// Records every progress report of a document.
struct ProgressLog {
  struct Report {
    const TPersistent* Sender;
    TProgressStage Stage;
    int Percent;
    bool Redraw;
    std::string Message;
  };
  std::vector<Report> Reports;
  // Replaces the document's progress handler; the lambda captures this, so the log must outlive
  // the document's use of it, and the percent is widened to int.
  void Attach(TGIFDocument& doc) {
    doc.OnProgress = [this](const TPersistent* sender, TProgressStage stage, std::uint8_t percent,
                            bool redraw, const TRect&, const std::string& message) {
      Reports.push_back({sender, stage, percent, redraw, message});
    };
  }
};

TEST(FrameImport, DevicePageTakesTheWebCube) {
  TGIFDocument doc;
  TBitmap page = BluePage(1);
  doc.AppendFrame(page);
  const TGIFSubImage& frame = *doc.FrameAt(0);
  EXPECT_EQ(frame.FrameWidth(), 144);
  EXPECT_EQ(frame.FrameHeight(), 176);
  EXPECT_EQ(doc.LogicalWidth(), 144);
  EXPECT_EQ(doc.LogicalHeight(), 176);
  // A device page maps onto the 216-entry web cube, padded with black to 256: black is entry 0,
  // pure blue 5 and white 215.
  const auto table = Table(frame);
  ASSERT_EQ(table.size(), 256u);
  EXPECT_EQ(table[0], (ColorTriple{0, 0, 0}));
  EXPECT_EQ(table[5], (ColorTriple{0, 0, 255}));
  EXPECT_EQ(table[215], (ColorTriple{255, 255, 255}));
  for (int i = 216; i < 256; ++i) EXPECT_EQ(table[static_cast<std::size_t>(i)], ColorTriple{}) << i;
  const auto pixels = FramePixels(frame);
  // Blue strokes on white use only 5 and 215, and nothing is transparent, so no extension is
  // added.
  EXPECT_EQ(std::set<std::uint8_t>(pixels.begin(), pixels.end()), (std::set<std::uint8_t>{5, 215}));
  EXPECT_EQ(frame.Extensions().ItemCount(), 0);
  // The caller's page is left converted to 24 bits, while the frame keeps an 8-bit cached bitmap.
  EXPECT_EQ(page.PixelFormat(), TPixelFormat::Bits24);
  ASSERT_NE(frame.CachedBitmap(), nullptr);
  EXPECT_EQ(frame.CachedBitmap()->PixelFormat(), TPixelFormat::Bits8);
}

TEST(FrameImport, IndexedRastersKeepTheirIndicesAndTables) {
  // 8 bits: every table entry, in order, duplicates included.
  TBitmap eight(3, 2, TPixelFormat::Bits8);
  std::vector<RGBQuad> quads;
  for (int i = 0; i < 16; ++i)
    quads.push_back({static_cast<std::uint8_t>(i % 4), 0, static_cast<std::uint8_t>(i * 10), 0});
  eight.SetColorTable(quads);
  const std::uint8_t rows[2][3] = {{15, 0, 7}, {3, 3, 12}};
  for (int y = 0; y < 2; ++y) std::copy_n(rows[y], 3, eight.ScanLine(y));

  TBitmap four(3, 1, TPixelFormat::Bits4);
  four.SetColorTable({{0, 0, 0, 0}, {1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}});
  // Two pixels per byte, high nibble first: 0x12 0x30 gives 1, 2, 3, and the low nibble of the
  // second byte is padding.
  four.ScanLine(0)[0] = 0x12;
  four.ScanLine(0)[1] = 0x30;

  TBitmap one(10, 1, TPixelFormat::Bits1);
  one.SetColorTable({{0, 0, 0, 0}, {255, 255, 255, 0}});
  // One bit per pixel, most significant first: 0xA0 = 10100000 gives pixels 1,0,1,0,0,0,0,0, and
  // 0x40 = 01000000 gives 0 and 1 for pixels 8 and 9.
  one.ScanLine(0)[0] = 0xA0;
  one.ScanLine(0)[1] = 0x40;

  struct Case {
    const char* Name;
    TBitmap* Raster;
    std::vector<std::uint8_t> Pixels;
    std::size_t TableSize;
  } cases[] = {{"8 bits", &eight, {15, 0, 7, 3, 3, 12}, 16},
               {"4 bits", &four, {1, 2, 3}, 4},
               {"1 bit", &one, {1, 0, 1, 0, 0, 0, 0, 0, 0, 1}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPixelFormat before = c.Raster->PixelFormat();
    TGIFDocument doc;
    doc.AppendFrame(*c.Raster);
    const TGIFSubImage& frame = *doc.FrameAt(0);
    EXPECT_EQ(FramePixels(frame), c.Pixels);
    const auto table = Table(frame);
    ASSERT_EQ(table.size(), c.TableSize);
    const auto& quadsIn = c.Raster->ColorTable();
    // Each frame entry must equal the raster's entry at the same position, channel by channel,
    // over the raster's whole table.
    for (std::size_t i = 0; i < table.size(); ++i)
      EXPECT_EQ(table[i], (ColorTriple{quadsIn[i].Red, quadsIn[i].Green, quadsIn[i].Blue})) << i;
    EXPECT_EQ(c.Raster->PixelFormat(), before);  // a copy was read, not the caller's raster
  }
}

TEST(FrameImport, TrueColorKeptAppendsColorsInOrderOfAppearance) {
  TGIFDocument doc;
  doc.Settings.ReductionChoice = KeepTrueColor;
  // Red appears first and takes entry 0, and blue takes entry 1, giving pixels 0, 0, 1, 0.
  TBitmap raster = Row24({Rgb(255, 0, 0), Rgb(255, 0, 0), Rgb(0, 0, 255), Rgb(255, 0, 0)});
  doc.AppendFrame(raster);
  const TGIFSubImage& frame = *doc.FrameAt(0);
  EXPECT_EQ(Table(frame), (std::vector<ColorTriple>{{255, 0, 0}, {0, 0, 255}}));
  EXPECT_EQ(FramePixels(frame), (std::vector<std::uint8_t>{0, 0, 1, 0}));
}

TEST(FrameImport, RecentColorRingAgreesWithTheTable) {
  // Ten colours cycling through the ring of eight, plus long runs: every pixel must still get
  // the index of its own colour.
  std::vector<std::uint32_t> colors;
  // Red steps through ten values as (i*7) % 10 * 20, green switches between 5 and 9 by i % 3, and
  // blue changes every 50 pixels.
  for (int i = 0; i < 200; ++i)
    colors.push_back(Rgb((i * 7) % 10 * 20, i % 3 == 0 ? 5 : 9, (i / 50) * 40));
  TGIFDocument doc;
  doc.Settings.ReductionChoice = KeepTrueColor;
  TBitmap raster = Row24(colors);
  doc.AppendFrame(raster);
  const TGIFSubImage& frame = *doc.FrameAt(0);
  const auto table = Table(frame);
  const auto pixels = FramePixels(frame);
  std::set<std::uint32_t> distinct(colors.begin(), colors.end());
  // A table size equal to the distinct count means each colour was entered once.
  EXPECT_EQ(table.size(), distinct.size());
  for (std::size_t i = 0; i < colors.size(); ++i) {
    const ColorTriple& t = table.at(pixels[i]);
    ASSERT_EQ(Rgb(t.Red, t.Green, t.Blue), colors[i]) << i;
  }
}

TEST(FrameImport, FailuresLeaveNoFrameAndEndTheProgressAtZero) {
  std::vector<std::uint32_t> many;
  // Rgb(i % 256, i / 256, 7): i = 256 differs from i = 0 only in its second channel, so there are
  // 257 distinct colours.
  for (int i = 0; i < 257; ++i) many.push_back(Rgb(i % 256, i / 256, 7));
  struct Case {
    const char* Name;
    std::uint8_t Reduction, Dither;
    std::string Message;
  } cases[] = {{"257 colours kept at 24 bits", 0, 0, "Color table overflow"},
               {"a dither mode that names nothing", 6, 7, "Scan line index out of range"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TGIFDocument doc;
    doc.Settings.ReductionChoice = static_cast<TReductionMode>(c.Reduction);
    doc.Settings.DitherChoice = static_cast<TDitherMode>(c.Dither);
    ProgressLog log;
    log.Attach(doc);
    TBitmap raster = Row24(many);
    EXPECT_THAT([&] { doc.AppendFrame(raster); }, ThrowsMessage<Exception>(StrEq(c.Message)));
    // A failed import adds no frame, yet its progress still ends with psEnding at 0 percent.
    EXPECT_EQ(doc.FrameCount(), 0);
    ASSERT_FALSE(log.Reports.empty());
    EXPECT_EQ(log.Reports.front().Stage, psStarting);
    EXPECT_EQ(log.Reports.back().Stage, psEnding);
    EXPECT_EQ(log.Reports.back().Percent, 0);
  }
}

TEST(FrameImport, OversizedRasterIsARangeError) {
  TGIFDocument doc;
  // A width of 65536 throws ERangeError and adds no frame.
  TBitmap wide(65536, 1, TPixelFormat::Bits24);
  EXPECT_THAT([&] { doc.AppendFrame(wide); },
              ThrowsMessage<ERangeError>(StrEq("Range check error")));
  EXPECT_EQ(doc.FrameCount(), 0);
}

TEST(FrameImport, EmptyRasterGivesAnEmptyFrameWithoutProgress) {
  TGIFDocument doc;
  ProgressLog log;
  log.Attach(doc);
  TBitmap empty;
  // A default-constructed bitmap still yields a frame, of zero size with no colours, and no
  // progress is reported.
  doc.AppendFrame(empty);
  const TGIFSubImage& frame = *doc.FrameAt(0);
  EXPECT_EQ(frame.FrameWidth(), 0);
  EXPECT_EQ(frame.FrameHeight(), 0);
  EXPECT_EQ(frame.PixelBytes(), 0);
  EXPECT_EQ(frame.LocalTable().ColorCount(), 0);
  EXPECT_TRUE(log.Reports.empty());
}

TEST(FrameImport, ProgressOncePerThirtyTwoRows) {
  TGIFDocument doc;
  ProgressLog log;
  log.Attach(doc);
  TBitmap raster(5, 100, TPixelFormat::Device);
  // With exactly 100 rows, each running report's percent equals the row it was made at.
  doc.AppendFrame(raster);
  std::vector<std::pair<TProgressStage, int>> seen;
  for (const auto& r : log.Reports) {
    EXPECT_EQ(r.Message, "Converting...");
    EXPECT_EQ(r.Sender, doc.FrameAt(0));
    EXPECT_EQ(r.Redraw, false);  // only the end may ask for a redraw, and the palette is unchanged
    seen.emplace_back(r.Stage, r.Percent);
  }
  // Starting at 0, then one running report at each of rows 0, 32, 64 and 96, then ending at 100.
  EXPECT_EQ(seen, (std::vector<std::pair<TProgressStage, int>>{{psStarting, 0},
                                                               {psRunning, 0},
                                                               {psRunning, 32},
                                                               {psRunning, 64},
                                                               {psRunning, 96},
                                                               {psEnding, 100}}));
}

TEST(FrameImport, TransparentRasters) {
  // see is the colour made transparent; a and b are ordinary colours.
  const std::uint32_t a = Rgb(10, 20, 30), b = Rgb(40, 50, 60), see = Rgb(1, 2, 3);
  std::vector<std::uint32_t> full;
  for (int i = 0; i < 256; ++i) full.push_back(Rgb(i, 9, 9));
  // In the first case a occurs three times and b twice, so sorting by use gives a entry 0 and b
  // entry 1; the transparent colour takes the last entry, 3, black, named by a control extension.
  // In the full case all 256 colours are used and no control extension is added.
  struct Case {
    const char* Name;
    std::vector<std::uint32_t> Colors;
    std::vector<std::uint8_t> Pixels;  // empty: not checked
    std::size_t TableSize;
    int TransparentEntry;  // -1: no graphic control extension
  } cases[] = {
      {"sorted by use, black appended", {b, a, a, see, a, b}, {1, 0, 0, 3, 0, 1}, 4, 3},
      {"no pixel of the transparent colour", {b, a, a}, {1, 0, 0}, 2, -1},
      {"table full after sorting", full, {}, 256, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TGIFDocument doc;
    doc.Settings.ReductionChoice = KeepTrueColor;
    TBitmap raster = Row24(c.Colors);
    // Only the full-table case uses Rgb(7, 9, 9), a colour that does occur in its row.
    raster.SetTransparentColor(c.Name == std::string("table full after sorting") ? Rgb(7, 9, 9)
                                                                                 : see);
    raster.SetTransparent(true);
    doc.AppendFrame(raster);
    const TGIFSubImage& frame = *doc.FrameAt(0);
    if (!c.Pixels.empty()) {
      EXPECT_EQ(FramePixels(frame), c.Pixels);
    }
    const auto table = Table(frame);
    ASSERT_EQ(table.size(), c.TableSize);
    if (c.TransparentEntry < 0) {
      EXPECT_EQ(frame.Extensions().ItemCount(), 0);
      EXPECT_FALSE(frame.IsTransparent());
      continue;
    }
    // The transparent entry must be black, and the single control extension must name it with
    // transparency on.
    EXPECT_EQ(table[static_cast<std::size_t>(c.TransparentEntry)], ColorTriple{});
    ASSERT_EQ(frame.Extensions().ItemCount(), 1);
    const auto* control =
        dynamic_cast<const TGIFGraphicControlExtension*>(frame.Extensions().ExtensionAt(0));
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->TransparencyOn());
    EXPECT_EQ(control->TransparentEntry(), c.TransparentEntry);
    EXPECT_TRUE(frame.IsTransparent());
  }
}

// Colour of frame pixel x of row 0 through the local table.
std::uint32_t ColorAt(const TGIFSubImage& frame, int x) {
  // Looks up the index at x in row 0 through the local table and repacks it with Rgb.
  const ColorTriple& t = frame.LocalTable().Entries()[frame.Pixels()[x]];
  return Rgb(t.Red, t.Green, t.Blue);
}

int TransparentEntryOf(const TGIFSubImage& frame) {
  // -1 unless the frame holds exactly one extension, that extension is a graphic control
  // extension, and its transparency is on.
  if (frame.Extensions().ItemCount() != 1) return -1;
  const auto* control =
      dynamic_cast<const TGIFGraphicControlExtension*>(frame.Extensions().ExtensionAt(0));
  return control != nullptr && control->TransparencyOn() ? control->TransparentEntry() : -1;
}

TEST(FrameImport, IconsAndMetafilesBringTheirTransparency) {
  TBitmap mask(3, 1, TPixelFormat::Bits1);
  mask.SetColorTable({{0, 0, 0, 0}, {255, 255, 255, 0}});
  // One bit per pixel, most significant first: 0x40 sets the second of three bits, marking the
  // middle pixel.
  mask.ScanLine(0)[0] = 0x40;  // middle pixel see-through
  TIcon icon(Row24({Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)}), mask);

  TMetafile picture(4, 1);
  picture.AddRect({0, 0, 2, 1, Rgb(255, 0, 0)});
  // Pixel 2 is left unpainted and must come out see-through, while the white rectangle at pixel 3
  // must keep an opaque index.
  picture.AddRect({3, 0, 4, 1, Rgb(255, 255, 255)});  // white that must stay opaque

  struct Case {
    const char* Name;
    const TGraphic* Graphic;
    std::vector<std::uint32_t> Opaque;  // expected colour per pixel, 0xFFFFFFFF where see-through
  } cases[] = {
      {"icon", &icon, {Rgb(255, 0, 0), 0xFFFFFFFF, Rgb(0, 0, 255)}},
      {"metafile", &picture, {Rgb(255, 0, 0), Rgb(255, 0, 0), 0xFFFFFFFF, Rgb(255, 255, 255)}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TGIFDocument doc;
    doc.AppendFrame(*c.Graphic);
    const TGIFSubImage& frame = *doc.FrameAt(0);
    ASSERT_EQ(frame.FrameWidth(), static_cast<int>(c.Opaque.size()));
    const int transparent = TransparentEntryOf(frame);
    ASSERT_GE(transparent, 0);
    // Both sources put their transparent colour in the last entry of the local table.
    EXPECT_EQ(transparent, frame.LocalTable().ColorCount() - 1);
    for (std::size_t x = 0; x < c.Opaque.size(); ++x) {
      if (c.Opaque[x] == 0xFFFFFFFF) {
        EXPECT_EQ(frame.Pixels()[x], transparent) << x;
      } else {
        EXPECT_NE(frame.Pixels()[x], transparent) << x;
        EXPECT_EQ(ColorAt(frame, static_cast<int>(x)), c.Opaque[x]) << x;
      }
    }
  }
}

// A graphic kind the import knows nothing about; it can draw itself unless told not to.
class TStripes : public TGraphic {
 public:
  explicit TStripes(bool drawable) : drawable_(drawable) {}
  std::string ClassName() const override { return "TStripes"; }
  bool Empty() const override { return false; }
  int Width() const override { return 2; }
  int Height() const override { return 2; }
  // When not drawable it first calls the base Draw, which the test expects to throw "Cannot draw a
  // TStripes"; otherwise it draws one row of black and green at x, y and leaves the second row of
  // its 2 by 2 area untouched.
  void Draw(TBitmap& target, int x, int y) const override {
    if (!drawable_) TGraphic::Draw(target, x, y);
    TBitmap stripes = Row24({Rgb(0, 0, 0), Rgb(0, 255, 0)});
    stripes.Draw(target, x, y);
  }

 private:
  bool drawable_;
};

// A persistent object that is not a graphic, used for the refused assignment below.
class TNotAGraphic : public TPersistent {
 public:
  std::string ClassName() const override { return "TNotAGraphic"; }
};

TEST(FrameImport, OtherSources) {
  {
    TGIFDocument doc;
    TStripes stripes(true);
    doc.AppendFrame(stripes);
    const TGIFSubImage& frame = *doc.FrameAt(0);
    ASSERT_EQ(frame.FrameWidth(), 2);
    // The drawn pixels pass through the web cube, where black and green become 0 and 30.
    EXPECT_EQ(FramePixels(frame),
              (std::vector<std::uint8_t>{0, 30, 215, 215}));  // row 1 left white
  }
  {
    TGIFDocument doc;
    TStripes broken(false);
    EXPECT_THAT([&] { doc.AppendFrame(broken); },
                ThrowsMessage<EInvalidGraphicOperation>(StrEq("Cannot draw a TStripes")));
    EXPECT_EQ(doc.FrameCount(), 0);
  }
  {
    TGIFDocument doc;
    TPicture picture(std::make_unique<TBitmap>(Row24({Rgb(0, 0, 255)})));
    TGIFSubImage frame(&doc);
    // A picture holding a bitmap copies like that bitmap, so one blue pixel gives index 5.
    frame.CopyFrom(&picture);
    EXPECT_EQ(FramePixels(frame), (std::vector<std::uint8_t>{5}));
    TPicture none;
    // An empty picture resets the frame to zero size and no pixels.
    frame.CopyFrom(&none);
    EXPECT_EQ(frame.FrameWidth(), 0);
    EXPECT_EQ(frame.PixelBytes(), 0);

    TNotAGraphic other;
    EXPECT_THAT(
        [&] { frame.CopyFrom(&other); },
        ThrowsMessage<EConvertError>(StrEq("Cannot assign a TNotAGraphic to a TGIFSubImage")));
  }
}

TEST(FrameImport, ImportedPagesDecodeToTheSameColors) {
  testsupport::TempDir dir;
  const std::string path = dir.File("book.gif");
  std::vector<TBitmap> pages;
  for (int seed = 1; seed <= 3; ++seed) {
    TBitmap page = BluePage(seed);
    // Anti-aliased edges: shades the cube maps onto its own colours.
    for (int x = 0; x < 40; ++x) PutPixel(page, x, 2, Rgb(x * 6, 255 - x * 5, 128));
    pages.push_back(page);
  }
  TGIFDocument doc;
  std::vector<TBitmap> originals = pages;  // the import converts the pages it reads
  for (TBitmap& page : pages) doc.AppendFrame(page);
  doc.WriteToFile(path);

  const testsupport::DecodedGif gif = testsupport::DecodeFileWithGiflib(path);
  ASSERT_EQ(gif.Frames.size(), 3u);
  EXPECT_EQ(gif.ScreenWidth, 144);
  EXPECT_EQ(gif.ScreenHeight, 176);
  // Rounds a channel to a cube level, a multiple of 51, as (c + 3) / 51 * 51: 47 gives 0, 48 gives
  // 51 and 128 gives 102.
  const auto level = [](std::uint32_t c) { return static_cast<std::uint8_t>((c + 3) / 51 * 51); };
  for (std::size_t f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    // Each frame carries its own 256-entry local table.
    EXPECT_EQ(gif.Frames[f].LocalColors.size(), 256u);
    for (int y = 0; y < 176; ++y)
      for (int x = 0; x < 144; ++x) {
        const std::uint32_t c = originals[f].PixelColor(x, y);
        // Channels are taken from the packed colour low byte first and compared with what giflib
        // decodes at the same pixel.
        const testsupport::RgbTriple want = {level(c & 0xFF), level((c >> 8) & 0xFF),
                                             level((c >> 16) & 0xFF)};
        ASSERT_EQ(gif.ColorAt(f, x, y), want) << x << "," << y;
      }
  }
}

// Every reduction mode with every ditherer, written by both encoders: an independent decoder
// must read back exactly the frame's indices and colour table.
TEST(FrameImport, EveryReductionAndDitherDecodesWithGiflib) {
  TBitmap gradient(40, 24, TPixelFormat::Bits24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) PutPixel(gradient, x, y, Rgb(x * 6, y * 10, (x * y) % 256));
  // Two encoders, reductions 1 to 8 and dithers 0 to 6 make 112 runs, each on its own copy of the
  // gradient because the import converts the raster it reads.
  for (std::uint8_t encoder : {0, 1})
    for (std::uint8_t reduction = 1; reduction <= 8; ++reduction)
      for (std::uint8_t dither = 0; dither <= 6; ++dither) {
        SCOPED_TRACE("encoder " + std::to_string(encoder) + " reduction " +
                     std::to_string(reduction) + " dither " + std::to_string(dither));
        TGIFDocument doc;
        doc.Settings.EncoderChoice = static_cast<TEncoderChoice>(encoder);
        doc.Settings.ReductionChoice = static_cast<TReductionMode>(reduction);
        doc.Settings.DitherChoice = static_cast<TDitherMode>(dither);
        doc.Settings.QuantizerBits = 5;
        TBitmap source = gradient;
        doc.AppendFrame(source);
        TMemoryStream out;
        doc.SaveToStream(out);

        const TGIFSubImage& frame = *doc.FrameAt(0);
        const testsupport::DecodedGif gif = testsupport::DecodeWithGiflib(out.Bytes());
        ASSERT_EQ(gif.Frames.size(), 1u);
        const std::vector<std::uint8_t> written(frame.Pixels(),
                                                frame.Pixels() + frame.PixelBytes());
        EXPECT_EQ(gif.Frames[0].Indices, written);
        // The frame's active table must open the decoded local table, each colour unpacked low
        // byte first; the decoded table only has to be at least as long.
        TGIFColorMap& table = frame.ActiveTable();
        ASSERT_GE(gif.Frames[0].LocalColors.size(), static_cast<std::size_t>(table.ColorCount()));
        for (std::int32_t i = 0; i < table.ColorCount(); ++i) {
          const std::uint32_t c = table.ColorAt(i);
          const testsupport::RgbTriple want = {static_cast<std::uint8_t>(c),
                                               static_cast<std::uint8_t>(c >> 8),
                                               static_cast<std::uint8_t>(c >> 16)};
          ASSERT_EQ(gif.Frames[0].LocalColors[static_cast<std::size_t>(i)], want) << i;
        }
      }
}

}  // namespace
}  // namespace leafloom

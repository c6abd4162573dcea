// Documents written by us and read back by giflib must give exactly the indices we wrote.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gif/document/Document.h"
#include "gif/stream/Encoder.h"
#include "tests/support/GifDecode.h"

namespace leafloom {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One frame's placement, table size and exact indices, kept beside the document so CheckDocument
// can compare what giflib decodes against what was written.
struct FramePlan {
  int left, top, width, height;
  int localColors;  // 0: the frame uses the global table
  bool interlaced;
  Bytes pixels;
};

// Fills the frame with a mix of runs and noise so that both short and long strings occur.
Bytes RandomPixels(std::mt19937& random, int count, int colors) {
  Bytes pixels(static_cast<std::size_t>(count));
  // Indices are drawn from 0 to colors - 1, so colors must be at least 1. Callers pass either a
  // non-empty global count or a local count of 1 to 256.
  std::uniform_int_distribution<int> pick(0, colors - 1);
  std::size_t at = 0;
  while (at < pixels.size()) {
    // About one step in three writes a run of 1 to 40 equal indices, and the others write a single
    // pixel. The run is cut to what is left, so a 5-pixel buffer is never overrun.
    const std::size_t run =
        std::min<std::size_t>(pixels.size() - at, random() % 3 == 0 ? random() % 40 + 1 : 1);
    const auto p = static_cast<std::uint8_t>(pick(random));
    for (std::size_t i = 0; i < run; ++i) pixels[at++] = p;
  }
  return pixels;
}

// Packs three distinct bytes per entry, low byte first: table 0, index 2 gives 74, 2 and 253.
// Mixing in the table number keeps each frame's local table different from the global one.
TColorValue ColorFor(int table, int index) {
  return static_cast<TColorValue>((index * 37 + table * 11) & 255) |
         (static_cast<TColorValue>(index) << 8) | (static_cast<TColorValue>(255 - index) << 16);
}

// Writes the document to memory, decodes it with giflib and compares the screen size, the global
// table and each frame with its plan. The global table must have been filled with ColorFor(0, i).
void CheckDocument(TGIFDocument& doc, const std::vector<FramePlan>& plans, int globalColors) {
  TMemoryStream out;
  doc.SaveToStream(out);
  const testsupport::DecodedGif gif = testsupport::DecodeWithGiflib(out.Bytes());
  // ASSERT returns from this function on a count mismatch, so the loop below never indexes past
  // the decoded frames.
  ASSERT_EQ(gif.Frames.size(), plans.size());
  EXPECT_EQ(gif.ScreenWidth, doc.LogicalWidth());
  EXPECT_EQ(gif.ScreenHeight, doc.LogicalHeight());
  if (globalColors > 0) {
    // Tables are stored with a power-of-two number of entries, so giflib reports the padded size,
    // not globalColors itself.
    ASSERT_EQ(gif.GlobalColors.size(), std::size_t{1} << BitsForColorCount(globalColors));
    for (int i = 0; i < globalColors; ++i) {
      const TColorValue c = ColorFor(0, i);
      EXPECT_EQ(
          gif.GlobalColors[static_cast<std::size_t>(i)],
          (testsupport::RgbTriple{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                  static_cast<std::uint8_t>(c >> 16)}));
    }
  }
  for (std::size_t f = 0; f < plans.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const FramePlan& s = plans[f];
    const testsupport::DecodedFrame& d = gif.Frames[f];
    EXPECT_EQ(d.Left, s.left);
    EXPECT_EQ(d.Top, s.top);
    EXPECT_EQ(d.Width, s.width);
    EXPECT_EQ(d.Height, s.height);
    EXPECT_EQ(d.Interlaced, s.interlaced);
    EXPECT_EQ(d.LocalColors.size(),
              s.localColors > 0 ? std::size_t{1} << BitsForColorCount(s.localColors) : 0u);
    EXPECT_TRUE(d.Indices == s.pixels) << "indices differ";
  }
}

std::unique_ptr<TGIFSubImage> MakeFrame(TGIFDocument& doc, const FramePlan& s, int tableNumber) {
  auto frame = std::make_unique<TGIFSubImage>(&doc);
  // PlaceFrame sizes the pixel buffer to width times height, which the std::copy below fills, so
  // placing must come first.
  frame->PlaceFrame(static_cast<std::uint16_t>(s.left), static_cast<std::uint16_t>(s.top),
                    static_cast<std::uint16_t>(s.width), static_cast<std::uint16_t>(s.height));
  for (int i = 0; i < s.localColors; ++i) frame->LocalTable().AppendColor(ColorFor(tableNumber, i));
  // 0x40 is the interlace bit of the frame flags.
  if (s.interlaced) frame->SetFrameFlags(0x40);
  std::copy(s.pixels.begin(), s.pixels.end(), frame->Pixels());
  return frame;
}

TEST(RoundTrip, RandomDocumentsDecodeToTheIndicesWritten) {
  // A fixed seed makes a failing round repeat exactly.
  std::mt19937 random(20261216);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TGIFDocument doc;
    // Every third round has no global table, so all of its frames need local tables.
    const int globalColors = round % 3 == 0 ? 0 : static_cast<int>(random() % 256) + 1;
    for (int i = 0; i < globalColors; ++i) doc.GlobalTable().AppendColor(ColorFor(0, i));
    std::vector<FramePlan> plans;
    const int frames = static_cast<int>(random() % 3) + 1;
    for (int f = 0; f < frames; ++f) {
      FramePlan s;
      s.left = static_cast<int>(random() % 20);
      s.top = static_cast<int>(random() % 20);
      // Mostly small frames, with a few up to 300 pixels on a side.
      const int limit = random() % 4 == 0 ? 300 : 40;
      s.width = static_cast<int>(random() % static_cast<unsigned>(limit)) + 1;
      s.height = static_cast<int>(random() % static_cast<unsigned>(limit)) + 1;
      const bool useGlobal = globalColors > 0 && random() % 2 == 0;
      s.localColors = useGlobal ? 0 : static_cast<int>(random() % 256) + 1;
      // Only frames without a table of their own keep the interlace bit.
      s.interlaced = useGlobal && random() % 2 == 0;
      s.pixels = RandomPixels(random, s.width * s.height, useGlobal ? globalColors : s.localColors);
      // Table number f + 1 keeps local colours apart from the global table's number 0. s is moved
      // into plans only after MakeFrame has copied its pixels.
      doc.AppendFrame(MakeFrame(doc, s, f + 1));
      plans.push_back(std::move(s));
    }
    CheckDocument(doc, plans, globalColors);
  }
}

TEST(RoundTrip, LargeNoiseRestartsTheTableManyTimes) {
  std::mt19937 random(5);
  // Uniform noise makes almost every string new, so a 1000 x 1000 frame fills the code table and
  // forces it to restart repeatedly. The 256 and 4 colour cases start from different code sizes.
  for (int colors : {256, 4}) {
    SCOPED_TRACE(colors);
    TGIFDocument doc;
    FramePlan s{0, 0, 1000, 1000, colors, false, {}};
    s.pixels.resize(1000 * 1000);
    for (auto& p : s.pixels)
      p = static_cast<std::uint8_t>(random() % static_cast<unsigned>(colors));
    doc.AppendFrame(MakeFrame(doc, s, 1));
    // Passing 0 global colours means the frame's own table is the only one.
    CheckDocument(doc, {s}, 0);
  }
}

}  // namespace
}  // namespace leafloom

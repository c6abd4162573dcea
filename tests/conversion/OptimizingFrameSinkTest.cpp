// The optimising sink against the optimiser given the same screens: whichever road a page takes
// inside the sink (indices through a cached map, a two-index shortcut, colours), the file it
// commits, and every size it foretells, must be the optimiser's to the byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/OptimizingFrameSink.h"
#include "conversion/PageEncoder.h"
#include "gif/screen/Optimizer.h"
#include "gif/screen/Screen.h"
#include "platform/Stream.h"
#include "tests/support/GifComposite.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using Colors = std::vector<ColorTriple>;
using Screen = std::vector<ScreenPixel>;

constexpr std::int32_t kWidth = 48, kHeight = 32;  // past the sink's first 256-index block
constexpr std::int32_t kSeconds = 3;
constexpr std::uint16_t kDelay = 300;
constexpr ColorTriple kPaper{250, 246, 232}, kInk{30, 30, 40}, kLight{190, 188, 180},
    kMid{130, 128, 125}, kDark{80, 80, 85}, kRed{200, 30, 30};
// Pixels past the words, so past the first blocks of a page.
constexpr std::int32_t kLate = 29 * kWidth + 8;

// Paper with three lines of words, their lengths and gaps drawn from the seed; a word's pixels
// take the inks in turn, as smoothed text mixes greys into its strokes.
Colors Text(std::uint32_t seed, const Colors& inks = {kInk}) {
  Colors screen(kWidth * kHeight, kPaper);
  for (const std::int32_t top : {4, 12, 20}) {
    for (std::int32_t x = 2; x < kWidth - 2;) {
      seed = seed * 1103515245u + 12345u;
      const std::int32_t length = 2 + static_cast<std::int32_t>((seed >> 16) % 7);
      for (std::int32_t y = top; y < top + 5; ++y)
        for (std::int32_t i = x; i < std::min(x + length, kWidth - 2); ++i)
          screen[y * kWidth + i] = inks[static_cast<std::size_t>(i + y) % inks.size()];
      x += length + 1 + static_cast<std::int32_t>((seed >> 24) % 3);
    }
  }
  return screen;
}

// The screen under the table: each colour as its first index there.
IndexedImage In(const Colors& table, const Colors& screen) {
  IndexedImage page{kWidth, kHeight, table, {}};
  for (const ColorTriple& colour : screen) {
    const auto at = std::find(table.begin(), table.end(), colour);
    EXPECT_NE(at, table.end()) << "a colour the table lacks";
    page.Indices.push_back(static_cast<std::uint8_t>(at - table.begin()));
  }
  return page;
}

IndexedImage With(IndexedImage page, std::int32_t at, std::uint8_t index) {
  page.Indices[static_cast<std::size_t>(at)] = index;
  return page;
}

IndexedImage TableCut(IndexedImage page, std::size_t size) {
  page.Table.resize(size);
  return page;
}

ColorTriple ColorOfIndex(const IndexedImage& page, std::uint8_t index) {
  return index < page.Table.size() ? page.Table[index] : ColorTriple{};  // black past the table
}

Screen ScreenOf(const IndexedImage& page) {
  Screen screen;
  for (const std::uint8_t index : page.Indices)
    screen.push_back(OpaquePixel(ColorOfIndex(page, index)));
  return screen;
}

// The optimiser given the pages' screens, its global colours those the first page uses, in
// the order of their first index, each once.
std::vector<std::uint8_t> Optimised(const std::vector<IndexedImage>& pages, OptimizeLevel level) {
  GIFOptimizer::Options options;
  options.Level = level;
  options.LoopCount = 0;
  std::array<bool, 256> used{};
  for (const std::uint8_t index : pages[0].Indices) used[index] = true;
  Colors& global = options.GlobalColors;
  for (std::size_t index = 0; index < used.size(); ++index) {
    const ColorTriple colour = ColorOfIndex(pages[0], static_cast<std::uint8_t>(index));
    if (used[index] && std::find(global.begin(), global.end(), colour) == global.end())
      global.push_back(colour);
  }
  TMemoryStream out;
  GIFOptimizer optimizer(out, kWidth, kHeight, options);
  for (const IndexedImage& page : pages) optimizer.AddScreen(ScreenOf(page), kDelay);
  optimizer.Finish();
  return {out.Bytes().begin(), out.Bytes().end()};
}

struct Case {
  std::string Name;
  std::vector<IndexedImage> Pages;
};

// One sink serves the cases in this order, as a converter's serves volumes, and before it
// closes a file it maps the next file's first table to the closing file's global colours: the
// next file must not take that map, which for "repeat" would swap paper and ink, and for "fewer
// global colours" would point past them.
std::vector<Case> Cases() {
  const Colors two = {kPaper, kInk}, swapped = {kInk, kPaper},
               five = {kPaper, kLight, kMid, kDark, kInk}, three = {kPaper, kInk, kMid},
               withRed = {kPaper, kInk, kRed};
  return {
      {"two indices", {In(two, Text(1)), In(two, Text(2)), In(two, Text(3))}},
      {"repeat", {In(swapped, Text(4)), In(swapped, Text(4)), In(two, Text(4)), In(two, Text(5))}},
      {"five greys",
       {In(five, Text(6, {kInk, kLight, kMid, kDark})), In(five, Text(7, {kDark, kInk, kMid})),
        In(five, Text(8, {kInk}))}},
      {"fewer global colours",  // the same table, fewer of its colours used on the first page
       {In(five, Text(9, {kInk, kMid})), In(five, Text(10, {kMid, kInk})),
        In(five, Text(11, {kInk, kLight}))}},
      {"table change and back",  // same colours, another order, unused entries
       {In(two, Text(12)), In(swapped, Text(13)), In({kPaper, kInk, kRed, kMid}, Text(14)),
        In(two, Text(15)), In(swapped, Text(16))}},
      {"outside the globals",  // a red page takes the file to colours, the pages after it not
       {In(two, Text(17)), In(withRed, Text(18, {kInk, kRed})), In(two, Text(19)),
        In(swapped, Text(20)), In(withRed, Text(21))}},
      {"past the table, black global",
       {With(In(two, Text(22)), 100, 2), With(In(two, Text(23)), 300, 7),
        TableCut(In(two, Text(24)), 1)}},
      {"past the table, black not global",
       {In(two, Text(25)), With(In(two, Text(26)), 500, 9), In(two, Text(27))}},
      {"first pixel not paper",  // ink, a third index, ink on blank paper
       {With(In(three, Text(28)), 0, 2), With(In(three, Text(29)), 0, 1),
        With(In(three, Text(30)), 0, 2), With(In(three, Colors(kWidth * kHeight, kPaper)), 0, 1)}},
      {"third index late",  // on indices, then on colours after a late red
       {With(In(three, Text(31)), 2, 2), With(In(three, Text(32)), kLate, 2),
        With(In({kPaper, kInk, kMid, kRed}, Text(33)), kLate, 3),
        With(In(three, Text(34)), kLate, 2), In(three, Text(35))}},
      {"one colour at two indices",  // the first page's paper at 0 and 1, its ink at 2
       {With(In({kPaper, kPaper, kInk}, Text(36)), 0, 1), In({kPaper, kPaper, kInk}, Text(37)),
        With(In({kInk, kPaper, kInk}, Text(38)), kLate, 2)}},
  };
}

EncodedPage Encoded(const IndexedImage& image, std::int64_t number) {
  EncodedPage page;
  page.Number = number;
  page.Indexed = image;
  return page;
}

// The file as giflib decodes it and a browser composites it: the screens, with their delays.
void ExpectShows(const std::vector<std::uint8_t>& bytes, const std::vector<Screen>& screens,
                 const std::vector<int>& delays) {
  const testsupport::DecodedGif gif = testsupport::DecodeWithGiflib(bytes);
  const auto composited = testsupport::Composite(gif);
  ASSERT_EQ(composited.size(), screens.size());
  for (std::size_t f = 0; f < screens.size(); ++f) {
    EXPECT_TRUE(composited[f] == screens[f]) << "frame " << f;
    EXPECT_EQ(gif.Frames[f].DelayCs, delays[f]) << "frame " << f;
  }
  EXPECT_EQ(gif.Frames[0].LoopCount, 0);
}

TEST(OptimizingFrameSink, CommitsTheOptimizersFileOfTheSameScreens) {
  const std::vector<Case> cases = Cases();
  for (const OptimizeLevel level : {OptimizeLevel::Crop, OptimizeLevel::Full, OptimizeLevel::Max}) {
    testsupport::TempDir dir;
    OptimizingFrameSink sink(kSeconds, level);
    std::int64_t number = 0;
    for (std::size_t c = 0; c < cases.size(); ++c) {
      SCOPED_TRACE(testing::Message()
                   << "level " << static_cast<int>(level) << ", " << cases[c].Name);
      const std::vector<IndexedImage>& pages = cases[c].Pages;
      // What a viewer shows: runs of equal screens, their delays added.
      std::vector<Screen> shown;
      std::vector<int> delays;
      for (std::size_t k = 0; k < pages.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "page " << k);
        EncodedPage page = Encoded(pages[k], ++number);
        const std::vector<IndexedImage> prefix(pages.begin(), pages.begin() + k + 1);
        EXPECT_EQ(sink.FileSizeWith(page), std::ssize(Optimised(prefix, level)));
        sink.AppendPage(page, dir.File("open.gif"));
        const Screen screen = ScreenOf(pages[k]);
        if (!shown.empty() && shown.back() == screen) {
          delays.back() += kDelay;
        } else {
          shown.push_back(screen);
          delays.push_back(kDelay);
        }
        EXPECT_EQ(sink.FrameCount(), std::ssize(shown));
      }
      // A converter asks about the next page before it closes the file that page would not fit.
      if (c + 1 < cases.size()) {
        EncodedPage next = Encoded(cases[c + 1].Pages[0], number + 1);
        std::vector<IndexedImage> more = pages;
        more.push_back(next.Indexed);
        EXPECT_EQ(sink.FileSizeWith(next), std::ssize(Optimised(more, level)));
      }
      const std::string path = dir.File("case" + std::to_string(c) + ".gif");
      sink.Commit(path);
      EXPECT_EQ(sink.FrameCount(), 0);
      const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(path);
      const std::vector<std::uint8_t> expected = Optimised(pages, level);
      EXPECT_TRUE(bytes == expected)
          << bytes.size() << " bytes against " << expected.size() << ", the first differing at "
          << std::mismatch(bytes.begin(), bytes.end(), expected.begin(), expected.end()).first -
                 bytes.begin();
      ExpectShows(bytes, shown, delays);
    }
  }
}

}  // namespace
}  // namespace leafloom

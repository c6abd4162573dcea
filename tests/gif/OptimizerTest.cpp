// The optimiser: whatever screens it is given, the file it writes shows exactly them, for the
// same times, as giflib decodes it and browsers composite it; and it writes only what changed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gif/screen/Optimizer.h"
#include "gif/stream/FrameSequence.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/BookFixtures.h"
#include "tests/support/GifComposite.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using Screen = std::vector<ScreenPixel>;

constexpr ScreenPixel kWhite = 0xFFFFFFFF, kBlue = 0xFFFF0000, kRed = 0xFF0000FF, kNone = 0;

struct Shown {
  Screen Pixels;
  std::int64_t Delay;
  friend bool operator==(const Shown&, const Shown&) = default;
};

// Screens as a viewer sees them: one entry per run of equal screens, their delays added.
std::vector<Shown> Runs(const std::vector<Screen>& screens, const std::vector<int>& delays) {
  std::vector<Shown> runs;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (!runs.empty() && runs.back().Pixels == screens[i])
      runs.back().Delay += delays[i];
    else
      runs.push_back({screens[i], delays[i]});
  }
  return runs;
}

struct Optimised {
  testsupport::DecodedGif Gif;
  std::vector<Shown> Runs;
  std::int64_t Bytes = 0;
};

// The file as giflib decodes it and a viewer shows it.
Optimised Decoded(std::span<const std::uint8_t> bytes) {
  Optimised result{
      testsupport::DecodeWithGiflib(bytes), {}, static_cast<std::int64_t>(bytes.size())};
  std::vector<Screen> decoded;
  for (const auto& screen : testsupport::Composite(result.Gif))
    decoded.emplace_back(screen.begin(), screen.end());
  std::vector<int> decodedDelays;
  for (const auto& frame : result.Gif.Frames) decodedDelays.push_back(frame.DelayCs);
  result.Runs = Runs(decoded, decodedDelays);
  return result;
}

Optimised Optimise(const std::vector<Screen>& screens, const std::vector<int>& delays, int width,
                   int height, GIFOptimizer::Options options) {
  TMemoryStream out;
  GIFOptimizer optimizer(out, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                         options);
  for (std::size_t i = 0; i < screens.size(); ++i)
    optimizer.AddScreen(screens[i], static_cast<std::uint16_t>(delays[i]));
  optimizer.Finish();
  return Decoded(out.Bytes());
}

// An 8 x 6 screen: nothing shown at first in its top row, then pages of white with blue marks
// that move, one that repeats, and one that takes back a mark drawn over the empty row.
std::vector<Screen> Animation() {
  const int w = 8, h = 6;
  Screen page(w * h, kWhite);
  for (int x = 0; x < w; ++x) page[x] = kNone;
  std::vector<Screen> screens;
  Screen a = page;
  a[2 * w + 3] = kBlue;
  screens.push_back(a);
  Screen b = a;
  b[4 * w + 6] = kRed;
  b[5 * w + 1] = kBlue;
  screens.push_back(b);
  screens.push_back(b);  // repeats: merged
  Screen c = b;
  c[1] = kRed;  // drawn where nothing showed
  screens.push_back(c);
  screens.push_back(b);  // and taken back
  return screens;
}

TEST(Optimizer, ShowsExactlyTheScreensItWasGiven) {
  const std::vector<Screen> screens = Animation();
  const std::vector<int> delays = {10, 20, 30, 40, 50};
  for (const OptimizeLevel level : {OptimizeLevel::Crop, OptimizeLevel::Full, OptimizeLevel::Max}) {
    // No global table, one, and one given a colour twice (kept once: red is found where the
    // table holds it).
    const std::vector<std::vector<ColorTriple>> globals = {
        {},
        {{255, 255, 255}, {0, 0, 255}, {255, 0, 0}},
        {{255, 255, 255}, {0, 0, 255}, {255, 255, 255}, {255, 0, 0}}};
    for (const std::vector<ColorTriple>& colours : globals) {
      const bool global = !colours.empty();
      SCOPED_TRACE(testing::Message()
                   << "level " << static_cast<int>(level) << ", global colours " << colours.size());
      GIFOptimizer::Options options;
      options.Level = level;
      options.LoopCount = 3;
      options.GlobalColors = colours;
      const Optimised result = Optimise(screens, delays, 8, 6, options);
      EXPECT_EQ(result.Runs, Runs(screens, delays));
      ASSERT_EQ(result.Gif.Frames.size(), 4u);  // the repeated screen merged
      EXPECT_EQ(result.Gif.Frames[1].DelayCs, 50);
      EXPECT_EQ(result.Gif.Frames[0].LoopCount, 3);
      EXPECT_EQ(result.Gif.GlobalColors.empty(), !global);
      // The first frame is whole; the others draw only what changed.
      EXPECT_EQ(result.Gif.Frames[0].Width * result.Gif.Frames[0].Height, 48);
      EXPECT_EQ(result.Gif.Frames[1].Width * result.Gif.Frames[1].Height, 6 * 2);
      EXPECT_EQ(result.Gif.Frames[2].Width * result.Gif.Frames[2].Height, 1);
      // Taking the mark back disposes of the frame that drew it.
      EXPECT_EQ(result.Gif.Frames[2].Disposal, 2);
    }
  }
}

TEST(Optimizer, DelaysMergeOnlyWhileTheyFitAFrame) {
  const Screen page(4, kBlue);
  const std::vector<Screen> screens(3, page);
  const std::vector<int> delays = {40000, 20000, 10000};
  const Optimised result = Optimise(screens, delays, 2, 2, {});
  ASSERT_EQ(result.Gif.Frames.size(), 2u);
  EXPECT_EQ(result.Gif.Frames[0].DelayCs, 60000);
  EXPECT_EQ(result.Gif.Frames[1].DelayCs, 10000);
  EXPECT_EQ(result.Runs, Runs(screens, delays));
}

// Screens given as global indices must write the very bytes of the same screens given in
// colours, also when a screen with another colour takes the file off indices part way.
TEST(Optimizer, IndexedScreensWriteTheBytesOfTheirColors) {
  const int w = 16, h = 12;
  const std::vector<ColorTriple> palette = {{255, 255, 255}, {0, 0, 255}, {255, 0, 0}};
  const ScreenPixel colours[] = {kWhite, kBlue, kRed};
  // Pages of marks that move: some repeat, with delays that merge only in part.
  std::vector<std::vector<std::uint8_t>> pages;
  std::uint32_t seed = 7;
  for (int page = 0; page < 12; ++page) {
    std::vector<std::uint8_t> indices(w * h, 0);
    for (int mark = 0; mark < 20; ++mark) {
      seed = seed * 1103515245u + 12345u;
      indices[(seed >> 8) % (w * h)] = static_cast<std::uint8_t>(1 + (seed >> 20) % 2);
    }
    pages.push_back(indices);
    if (page % 4 == 1) pages.push_back(indices);
  }
  const std::vector<int> delays(pages.size(), 30000);
  for (const OptimizeLevel level : {OptimizeLevel::Crop, OptimizeLevel::Full, OptimizeLevel::Max}) {
    // Two colours leave no spare entry for transparency; three do.
    for (const std::size_t global : {std::size_t{2}, std::size_t{3}}) {
      for (const bool leaves : {false, true}) {
        SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << ", colours "
                                        << global << ", leaves " << leaves);
        GIFOptimizer::Options options;
        options.Level = level;
        options.LoopCount = 0;
        options.GlobalColors.assign(palette.begin(), palette.begin() + global);
        TMemoryStream byColors, byIndices;
        GIFOptimizer colourRoad(byColors, w, h, options), indexRoad(byIndices, w, h, options);
        for (std::size_t i = 0; i < pages.size(); ++i) {
          std::vector<std::uint8_t> indices = pages[i];
          for (std::uint8_t& index : indices) index = std::min<std::uint8_t>(index, global - 1);
          Screen screen(indices.size());
          for (std::size_t p = 0; p < indices.size(); ++p) screen[p] = colours[indices[p]];
          if (leaves && i == 8) screen[5] = 0xFF00FF00;  // green: no global colour
          const auto delay = static_cast<std::uint16_t>(delays[i]);
          GIFOptimizer::Step expected = colourRoad.Prepare(screen, delay);
          const bool indexed = indexRoad.IndexedRoad() && !(leaves && i == 8);
          GIFOptimizer::Step step =
              indexed ? indexRoad.PrepareIndexed(indices, delay) : indexRoad.Prepare(screen, delay);
          EXPECT_EQ(indexRoad.SizeWith(step), colourRoad.SizeWith(expected)) << "page " << i;
          colourRoad.Apply(expected, screen);
          if (indexed)
            indexRoad.ApplyIndexed(step, indices);
          else
            indexRoad.Apply(step, screen);
        }
        EXPECT_EQ(indexRoad.IndexedRoad(), !leaves);
        colourRoad.Finish();
        indexRoad.Finish();
        EXPECT_EQ(byIndices.Bytes(), byColors.Bytes());
        const testsupport::DecodedGif gif = testsupport::DecodeWithGiflib(byIndices.Bytes());
        EXPECT_GT(gif.Frames.size(), 8u);
      }
    }
  }
}

// Pages whose colours drift, each with a palette of its own: with room kept in the global
// table, the colours later pages bring take its free entries, the last one its spare, and only
// a page past 256 colours in all needs a table of its own. The head written first is out of date
// by then; Head() is what the file must begin with.
TEST(Optimizer, ColorsMetLaterTakeTheRoomKeptInTheGlobalTable) {
  const int w = 16, h = 12;
  const auto colour = [](int i) {
    return ColorTriple{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(40 * (i >> 8) + 7),
                       99};
  };
  // Page 0 draws colours 0 to 99, pages 1 to 4 thirty-nine new ones each (256 in all, the last
  // on page 4), page 5 a 257th, page 6 only old ones; the rest of each page old colours at
  // random; page 3 comes twice.
  std::vector<std::vector<int>> pages;
  std::uint32_t seed = 11;
  int known = 0;
  for (int page = 0; page < 7; ++page) {
    std::vector<int> drawn(w * h);
    const int fresh = page == 0 ? 100 : page <= 4 ? 39 : page == 5 ? 1 : 0;
    for (int p = 0; p < w * h; ++p) {
      seed = seed * 1103515245u + 12345u;
      drawn[p] = p < fresh   ? known + p
                 : page == 0 ? p % 100
                             : static_cast<int>((seed >> 8) % std::min(known, 256));
    }
    known += fresh;
    pages.push_back(drawn);
  }
  // After the 256th colour has taken the spare, a page that draws it over a third of the page
  // before: leaving the rest transparent pays, and must not take it for the transparent index.
  std::vector<int> over = pages[4];
  for (std::size_t p = 0; p < over.size(); p += 3) over[p] = 255;
  pages.insert(pages.begin() + 5, over);
  pages.insert(pages.begin() + 4, pages[3]);
  for (const OptimizeLevel level : {OptimizeLevel::Crop, OptimizeLevel::Full, OptimizeLevel::Max}) {
    SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level));
    GIFOptimizer::Options options;
    options.Level = level;
    options.LoopCount = 0;
    for (int i = 0; i < 100; ++i) options.GlobalColors.push_back(colour(i));
    options.RoomForLaterColors = true;
    TMemoryStream out;
    GIFOptimizer optimizer(out, w, h, options);
    std::vector<Screen> screens;
    std::size_t byIndices = 0;
    for (std::size_t page = 0; page < pages.size(); ++page) {
      Screen screen;
      std::vector<std::uint8_t> indices;
      bool fits = true;
      for (const int c : pages[page]) {
        screen.push_back(OpaquePixel(colour(c)));
        const std::int32_t index = optimizer.AddGlobalColor(colour(c));
        fits = fits && index >= 0;
        indices.push_back(static_cast<std::uint8_t>(std::max(index, 0)));
      }
      screens.push_back(screen);
      if (fits && optimizer.IndexedRoad()) {
        GIFOptimizer::Step step = optimizer.PrepareIndexed(indices, 100);
        optimizer.ApplyIndexed(step, indices);
        ++byIndices;
      } else {
        optimizer.AddScreen(screen, 100);
      }
    }
    EXPECT_EQ(optimizer.AddGlobalColor(colour(300)), -1);
    EXPECT_EQ(optimizer.AddGlobalColor(colour(255)), 255);
    optimizer.Finish();
    EXPECT_EQ(byIndices, 7u);  // until the page of the 257th colour
    std::vector<std::uint8_t> bytes = out.TakeBytes();
    const std::vector<std::uint8_t> head = optimizer.Head();
    ASSERT_EQ(head.size(), 13u + 768u + 19u);  // screen, 256 entries, loop block
    EXPECT_FALSE(std::equal(head.begin(), head.end(), bytes.begin()));
    std::copy(head.begin(), head.end(), bytes.begin());
    const Optimised result = Decoded(bytes);
    EXPECT_EQ(result.Runs, Runs(screens, std::vector<int>(screens.size(), 100)));
    EXPECT_EQ(result.Gif.GlobalColors.size(), 256u);
    for (std::size_t f = 0; f < result.Gif.Frames.size(); ++f)
      EXPECT_EQ(result.Gif.Frames[f].LocalColors.empty(), f != 6) << "frame " << f;
  }
}

// A page of two colours after another: on the left new marks, in the middle a block of marks
// that stays, on the right marks taken away, so that paper that changed lies among paper that
// did not. All opaque codes the unchanged marks; all transparent breaks the paper's runs; each
// unchanged pixel as its colour or transparent, whichever continues the strings, does neither.
TEST(Optimizer, LeavesUnchangedPixelsTransparentOneByOneWhereThatCodesShorter) {
  const int w = 48, h = 16;
  const ScreenPixel colours[] = {kWhite, kBlue};
  std::vector<std::uint8_t> before(w * h, 0), after(w * h, 0);
  std::uint32_t seed = 11;
  const auto bit = [&seed](std::uint32_t oneIn) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>((seed >> 16) % oneIn == 0 ? 1 : 0);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int at = y * w + x;
      if (x < 8)
        after[at] = bit(3);
      else if (x < 24)
        before[at] = after[at] = bit(2);
      else
        before[at] = bit(4);
    }
  std::vector<Screen> screens(2, Screen(w * h));
  for (int i = 0; i < w * h; ++i) {
    screens[0][i] = colours[before[i]];
    screens[1][i] = colours[after[i]];
  }
  // The frame the optimiser must find is the whole page (marks change in the first and last
  // columns of every row); coded the three ways directly:
  std::vector<std::uint8_t> seeThrough(w * h);
  for (int i = 0; i < w * h; ++i) seeThrough[i] = before[i] == after[i] ? 2 : after[i];
  const auto coded = [&](std::span<const std::uint8_t> indices,
                         std::span<const std::uint8_t> alternatives) {
    ImageRecord image;
    image.Place = ImagePlacement{0, 0, w, h, false, 0};
    image.Indices = indices;
    image.Alternatives = alternatives;
    image.IndexBits = 2;
    image.ColorLimit = 3;
    TMemoryStream out;
    WriteImage(out, image);
    return static_cast<std::int64_t>(out.Bytes().size());
  };
  const std::int64_t opaque = coded(after, {}), transparent = coded(seeThrough, {}),
                     mixed = coded(after, seeThrough);
  EXPECT_LT(mixed, opaque);
  EXPECT_LT(mixed, transparent);

  const auto optimise = [&](OptimizeLevel level) {
    GIFOptimizer::Options options;
    options.Level = level;
    options.GlobalColors = {{255, 255, 255}, {0, 0, 255}};
    const std::vector<int> delays = {10, 10};
    return Optimise(screens, delays, w, h, options);
  };
  const Optimised full = optimise(OptimizeLevel::Full), crop = optimise(OptimizeLevel::Crop);
  EXPECT_EQ(full.Runs, Runs(screens, {10, 10}));
  // The table keeps its two colours; the transparent index is the first the codes leave free.
  EXPECT_EQ(full.Gif.GlobalColors.size(), 2u);
  ASSERT_EQ(full.Gif.Frames.size(), 2u);
  const testsupport::DecodedFrame& frame = full.Gif.Frames[1];
  EXPECT_EQ(frame.TransparentIndex, 2);
  ASSERT_EQ(frame.Width * frame.Height, w * h);
  // Unchanged pixels of both kinds: some transparent, some as their colour.
  int leftTransparent = 0, keptColor = 0;
  for (int i = 0; i < w * h; ++i) {
    if (before[i] != after[i]) continue;
    leftTransparent += frame.Indices[i] == 2;
    keptColor += frame.Indices[i] == after[i];
  }
  EXPECT_GT(leftTransparent, 0);
  EXPECT_GT(keptColor, 0);
  // Crop codes the same frame opaque; full, the mixed way.
  EXPECT_EQ(full.Bytes - crop.Bytes, mixed - opaque);
}

TEST(Optimizer, RefusesWhatAGifCannotShowWithoutRedrawing) {
  // The second frame draws a mark; the third takes back a pixel the first frame drew, which no
  // disposal of the frame before it can do.
  Screen first(4, kBlue), second = first, third = first;
  second[3] = kRed;
  third[3] = kRed;
  third[0] = kNone;
  TMemoryStream out;
  GIFOptimizer optimizer(out, 2, 2, {});
  optimizer.AddScreen(first, 10);
  optimizer.AddScreen(second, 10);
  EXPECT_THAT([&] { optimizer.AddScreen(third, 10); },
              testing::ThrowsMessage<GIFException>(
                  testing::StrEq("Cannot optimise: a frame clears what an earlier one drew")));
}

// The last loop block counts wherever it stands, so a file whose loop block follows its first
// image is optimised like any other, its count written before the first image of the new file,
// where every player reads it.
TEST(OptimizeGifFile, ALoopBlockAfterTheFirstImageStillHolds) {
  // Pages shown twice each: the second showing merges into the first.
  std::vector<testsupport::FixtureFrame> pages;
  for (const testsupport::FixtureFrame& page : testsupport::WholePages(3, 30, 20, 5))
    pages.insert(pages.end(), {page, page});
  std::vector<std::uint8_t> bytes = testsupport::MakeGif(30, 20, pages);
  {
    TMemoryStream stream(bytes);
    FrameSequence frames(stream);
    LZWDecoder decoder;
    std::vector<std::uint8_t> indices;
    ASSERT_TRUE(frames.Next());
    frames.ReadIndices(decoder, indices, 0);
    TMemoryStream loop;
    LoopRecord record;
    record.LoopCount = 2;
    WriteLoop(loop, record);
    const std::vector<std::uint8_t> block = loop.Bytes();
    bytes.insert(bytes.begin() + frames.Consumed(), block.begin(), block.end());
  }
  const testsupport::TempDir dir;
  const std::string path = dir.Write("late.gif", std::string(bytes.begin(), bytes.end()));
  const auto before = testsupport::Composite(testsupport::DecodeWithGiflib(bytes));

  const OptimizeOutcome outcome = OptimizeGifFile(path, OptimizeLevel::Full);
  ASSERT_TRUE(outcome.Replaced) << outcome.Kept;
  const testsupport::DecodedGif after = testsupport::DecodeFileWithGiflib(path);
  EXPECT_EQ(after.Frames[0].LoopCount, 2);
  // The same pages, each once (delays are the read-back check's and the other tests' to hold).
  auto shown = testsupport::Composite(after);
  auto pagesBefore = before;
  pagesBefore.erase(std::unique(pagesBefore.begin(), pagesBefore.end()), pagesBefore.end());
  EXPECT_EQ(shown, pagesBefore);
}

}  // namespace
}  // namespace leafloom

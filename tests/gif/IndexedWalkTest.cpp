// The walk by indices against the frame walker and giflib, on random streams.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "gif/screen/FrameWalker.h"
#include "gif/screen/IndexedWalk.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/GifDecode.h"
#include "tests/support/RandomGif.h"

namespace leafloom {
namespace {

using testsupport::DecodedGif;
using testsupport::RandomStream;

// The walk by indices shows the frame walker's screens, each pixel as the place of its colour
// in a list, for as long as a screen can be so held; it refuses only a first frame that leaves
// a pixel empty or a frame disposed of other than by leaving it.
TEST(IndexedWalk, ShowsTheWalkersScreensAsPlacesOfTheirColors) {
  int walkedThrough = 0, refused = 0;
  for (std::uint32_t seed = 1; seed <= 80; ++seed) {
    SCOPED_TRACE(seed);
    const std::vector<std::uint8_t> bytes =
        RandomStream(seed, 1 + static_cast<int>(seed % 7), seed % 3 != 0);
    // The list: every colour the screens show, once.
    std::vector<ScreenPixel> shown;
    std::vector<std::vector<ScreenPixel>> screens;
    {
      TMemoryStream stream(bytes);
      FrameWalker walker(stream);
      while (walker.Next()) {
        screens.emplace_back(walker.Pixels().begin(), walker.Pixels().end());
        for (const ScreenPixel pixel : walker.Pixels())
          if (pixel != 0 && std::find(shown.begin(), shown.end(), pixel) == shown.end())
            shown.push_back(pixel);
      }
    }
    if (shown.size() > 256) continue;
    std::vector<ColorTriple> colours;
    for (const ScreenPixel pixel : shown) colours.push_back(ColorOf(pixel));
    const DecodedGif gif = testsupport::DecodeWithGiflib(bytes);

    TMemoryStream stream(bytes);
    IndexedWalk walk(stream, colours);
    std::size_t n = 0;
    try {
      for (; walk.Next(); ++n) {
        ASSERT_LT(n, screens.size());
        EXPECT_EQ(walk.Delay(), gif.Frames[n].DelayCs);
        std::vector<ScreenPixel> placed;
        for (const std::uint8_t place : walk.Pixels()) placed.push_back(shown.at(place));
        ASSERT_EQ(placed, screens[n]) << "frame " << n;
      }
      EXPECT_EQ(n, screens.size());
      EXPECT_EQ(walk.LoopCount(), std::optional<std::uint16_t>(0));
      ++walkedThrough;
    } catch (const GIFException& e) {
      ASSERT_LT(n, screens.size());
      const bool emptyFirst =
          n == 0 && std::find(screens[0].begin(), screens[0].end(), 0u) != screens[0].end();
      const int disposal = gif.Frames[n].Disposal;
      EXPECT_TRUE(emptyFirst || disposal == 2 || disposal == 3) << e.what() << " at frame " << n;
      EXPECT_THAT(e.what(), testing::StartsWith("Cannot walk by indices: "));
      ++refused;
    }
  }
  EXPECT_GT(walkedThrough, 10);
  EXPECT_GT(refused, 10);
}

}  // namespace
}  // namespace leafloom

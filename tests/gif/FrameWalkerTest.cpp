// The frame walker against giflib: streams of frames on and off the screen, with every
// disposal, transparency, local tables and interlacing, composited from giflib's decoding by
// the rules browsers use, must show the same screen after every frame.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "gif/screen/FrameWalker.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/GifComposite.h"
#include "tests/support/GifDecode.h"
#include "tests/support/RandomGif.h"

namespace leafloom {
namespace {

using testsupport::DecodedGif;
using testsupport::RandomStream;

TEST(FrameWalker, ShowsEveryFrameAsGiflibsFramesCompositeTo) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    const std::vector<std::uint8_t> bytes = RandomStream(seed, 1 + static_cast<int>(seed % 9));
    const DecodedGif gif = testsupport::DecodeWithGiflib(bytes);
    const auto expected = testsupport::Composite(gif);
    TMemoryStream stream(bytes);
    FrameWalker walker(stream);
    EXPECT_EQ(walker.Screen().Width, gif.ScreenWidth);
    std::size_t n = 0;
    while (walker.Next()) {
      ASSERT_LT(n, expected.size());
      EXPECT_EQ(walker.Frame().Number, static_cast<std::int64_t>(n));
      EXPECT_EQ(walker.Frame().Status, LZWStatus::Complete);
      EXPECT_EQ(walker.Frame().Control.has_value(), gif.Frames[n].HasControl);
      const auto pixels = walker.Pixels();
      ASSERT_TRUE(std::equal(pixels.begin(), pixels.end(), expected[n].begin(), expected[n].end()))
          << "frame " << n;
      ++n;
    }
    EXPECT_EQ(n, expected.size());
    EXPECT_TRUE(walker.Trailer());
    EXPECT_EQ(walker.LoopCount(), std::optional<std::uint16_t>(0));
  }
}

// Broken files are the reader's normal case: streams with bytes changed, cut or repeated end in
// frames or in an error, within the limits (the sanitizer build checks every access).
TEST(FrameWalker, AnyDamageEndsInFramesOrAnError) {
  std::mt19937 random(2026);
  ReaderLimits limits;
  limits.MostImagePixels = 1 << 16;
  limits.MostExtensionBytes = 1 << 12;
  int errors = 0, frames = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::vector<std::uint8_t> bytes = RandomStream(seed, 1 + static_cast<int>(seed % 5));
    switch (seed % 4) {
      case 0:  // bytes changed anywhere
        for (int k = 0; k < 4; ++k)
          bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        break;
      case 1:  // cut anywhere
        bytes.resize(random() % bytes.size());
        break;
      case 2:  // a piece repeated
      {
        const std::size_t from = random() % bytes.size();
        const std::size_t n = std::min<std::size_t>(1 + random() % 64, bytes.size() - from);
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
        break;
      }
      default:  // sizes and flags in the head and descriptors made large
        for (std::size_t at = 6; at < bytes.size(); at += 1 + random() % 40) bytes[at] = 0xFF;
        break;
    }
    TMemoryStream stream(bytes);
    try {
      FrameWalker walker(stream, limits);
      int walked = 0;
      while (walker.Next()) {
        ASSERT_EQ(walker.Pixels().size(),
                  static_cast<std::size_t>(walker.Screen().Width) * walker.Screen().Height);
        ASSERT_LT(++walked, 1000) << "more frames than the stream can hold";
      }
      frames += walked;
    } catch (const GIFException&) {
      ++errors;
    }
  }
  // Both ends are met: some damage is read past, some is refused.
  EXPECT_GT(errors, 0);
  EXPECT_GT(frames, 0);
}

TEST(FrameWalker, AFrameCutShortShowsTheBackgroundIndexBeyondItsData) {
  // One 4 x 1 frame of index 1 on a screen whose background index is 0; its data cut after the
  // first sub-block's first byte.
  const ColorTriple table[] = {{10, 10, 10}, {200, 0, 0}};
  LogicalScreenRecord screen;
  screen.Width = 4;
  screen.Height = 1;
  screen.GlobalTable = ColorTableRecord{table, false};
  const std::uint8_t ones[] = {1, 1, 1, 1};
  ImageRecord image;
  image.Place.Width = 4;
  image.Place.Height = 1;
  image.Indices = ones;
  image.IndexBits = 1;
  image.ColorLimit = 2;
  TMemoryStream whole;
  WriteLogicalScreen(whole, Version89a, screen);
  WriteImage(whole, image);
  // Head and table (19 bytes), descriptor (10), code size, sub-block length, one data byte.
  std::vector<std::uint8_t> cut(whole.Bytes().begin(), whole.Bytes().begin() + 19 + 10 + 3);
  TMemoryStream stream(cut);
  FrameWalker walker(stream);
  ASSERT_TRUE(walker.Next());
  EXPECT_EQ(walker.Frame().Status, LZWStatus::EndedEarly);
  EXPECT_EQ(walker.Pixels()[0], 0xFF0000C8u);  // the one pixel that came
  EXPECT_EQ(walker.Pixels()[3], 0xFF0A0A0Au);  // the background index beyond it
  EXPECT_FALSE(walker.Next());
  EXPECT_FALSE(walker.Trailer());
}

TEST(FrameWalker, ARefusedScreenNamesItsSize) {
  const std::vector<std::uint8_t> head = {'G',  'I',  'F',  '8', '9', 'a', 0x00,
                                          0x40, 0x00, 0x40, 0,   0,   0};
  TMemoryStream stream(head);
  ReaderLimits limits;
  limits.MostImagePixels = 1 << 20;
  EXPECT_THROW(
      {
        try {
          FrameWalker walker(stream, limits);
        } catch (const GIFException& e) {
          EXPECT_STREQ(e.what(), "Image too large: 16384 x 16384 pixels");
          throw;
        }
      },
      GIFException);
}

}  // namespace
}  // namespace leafloom

// The fast LZW encoder against the reference one: the same bytes for every frame, failures
// included, and the restart the reference makes when a probe cycle of its table is full.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gif/stream/ChoiceLZWEncoder.h"
#include "gif/stream/LZWChildTable.h"
#include "gif/stream/LZWEncoder.h"
#include "gif/stream/LookaheadLZWEncoder.h"
#include "gif/stream/ReferenceLZWEncoder.h"
#include "platform/Errors.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Result {
  Bytes Written;
  std::string Error;
};

template <class Encoder>
Result Encode(TStream& out, const Bytes& pixels, std::int32_t width, std::int32_t height,
              std::uint8_t bits, std::int32_t colors, bool interlaced) {
  Result result;
  try {
    Encoder().CompressFrame(out, bits, width, height, interlaced, pixels.data(), colors);
  } catch (const Exception& e) {
    result.Error = e.what();
  }
  return result;
}

// Both encoders on the same frame, into memory and into a stream that fills up part way.
void ExpectSameStream(const Bytes& pixels, std::int32_t width, std::int32_t height,
                      std::uint8_t bits, std::int32_t colors, bool interlaced) {
  TMemoryStream fast, reference;
  const Result a = Encode<TLZWEncoder>(fast, pixels, width, height, bits, colors, interlaced);
  const Result b =
      Encode<TReferenceLZWEncoder>(reference, pixels, width, height, bits, colors, interlaced);
  ASSERT_EQ(a.Error, b.Error);
  ASSERT_TRUE(fast.Bytes() == reference.Bytes())
      << "streams differ; sizes " << fast.Bytes().size() << " and " << reference.Bytes().size();
  const std::int64_t capacity = static_cast<std::int64_t>(reference.Bytes().size() / 2);
  testsupport::FailingStream fastShort(capacity), referenceShort(capacity);
  const Result c = Encode<TLZWEncoder>(fastShort, pixels, width, height, bits, colors, interlaced);
  const Result d =
      Encode<TReferenceLZWEncoder>(referenceShort, pixels, width, height, bits, colors, interlaced);
  EXPECT_EQ(c.Error, d.Error);
  EXPECT_TRUE(fastShort.Written() == referenceShort.Written());
}

// The image data wrapped in the smallest GIF around it, decoded by giflib.
Bytes DecodeImageData(const Bytes& data, std::int32_t width, std::int32_t height,
                      std::int32_t colors) {
  const std::int32_t tableBits = std::max(1, BitsForColorCount(colors));
  Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
  const auto put16 = [&gif](std::int32_t v) {
    gif.push_back(static_cast<std::uint8_t>(v));
    gif.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put16(width);
  put16(height);
  gif.push_back(static_cast<std::uint8_t>(0x80 | (tableBits - 1)));
  gif.push_back(0);
  gif.push_back(0);
  gif.resize(gif.size() + 3 * (std::size_t{1} << tableBits), 0);
  gif.push_back(0x2C);
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  gif.push_back(0);
  gif.insert(gif.end(), data.begin(), data.end());
  gif.push_back(0x3B);
  return testsupport::DecodeWithGiflib(gif).Frames.at(0).Indices;
}

enum class Content { Noise, Runs, Text };

Bytes MakePixels(Content content, std::size_t count, std::int32_t colors, std::mt19937& random) {
  Bytes pixels(count);
  const auto pick = [&] {
    return static_cast<std::uint8_t>(random() % static_cast<std::uint32_t>(colors));
  };
  switch (content) {
    case Content::Noise:
      for (auto& p : pixels) p = pick();
      break;
    case Content::Runs:
      for (std::size_t i = 0; i < count;) {
        const std::uint8_t value = pick();
        for (std::size_t n = 1 + random() % 40; n > 0 && i < count; --n) pixels[i++] = value;
      }
      break;
    case Content::Text: {
      // A background colour with short strokes of two others, as a page of glyphs looks.
      const std::uint8_t paper = pick(), ink = pick(), edge = pick();
      for (auto& p : pixels) {
        const std::uint32_t r = random() % 100;
        p = r < 80 ? paper : r < 95 ? ink : edge;
      }
      break;
    }
  }
  return pixels;
}

TEST(LZWDifferential, RandomFramesOfEverySizeAndColorCount) {
  std::mt19937 random(20261216);
  const std::pair<std::int32_t, std::int32_t> sizes[] = {
      {1, 1}, {1, 7}, {5, 1}, {3, 3}, {16, 9}, {144, 176}, {257, 31}, {640, 480}, {1000, 1000}};
  int frames = 0;
  for (std::int32_t colors = 1; colors <= 256; ++colors) {
    // Every colour count meets a small frame; the large frames take turns over the counts so
    // that each size class sees many counts without the run taking minutes.
    const auto& [width, height] = sizes[colors % 4 == 0 ? 4 + (colors / 4) % 5 : colors % 4];
    const std::int32_t minimum = BitsForColorCount(colors);
    for (const Content content : {Content::Noise, Content::Runs, Content::Text}) {
      for (const bool interlaced : {false, true}) {
        const auto pixels =
            MakePixels(content, static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                       colors, random);
        // The minimum code size as documents write it, sometimes wider than needed, and
        // sometimes too narrow for the colours (codes then collide, but both must agree).
        const std::uint32_t draw = random() % 10;
        const std::uint8_t bits = static_cast<std::uint8_t>(draw < 2 ? 8 : draw < 3 ? 2 : minimum);
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + ", " +
                     std::to_string(colors) + " colours, bits " + std::to_string(bits) +
                     (interlaced ? ", interlaced" : "") + ", content " +
                     std::to_string(static_cast<int>(content)));
        ExpectSameStream(pixels, width, height, bits, colors, interlaced);
        ++frames;
      }
    }
  }
  EXPECT_EQ(frames, 256 * 3 * 2);
}

TEST(LZWDifferential, LongStreamsRestartTheTableManyTimes) {
  std::mt19937 random(5);
  for (const std::int32_t colors : {2, 4, 16, 256}) {
    SCOPED_TRACE(colors);
    const auto pixels = MakePixels(Content::Noise, 1000 * 1000, colors, random);
    ExpectSameStream(pixels, 1000, 1000, static_cast<std::uint8_t>(BitsForColorCount(colors)),
                     colors, false);
    // Decoded, the stream gives the pixels back.
    TMemoryStream out;
    TLZWEncoder().CompressFrame(out, static_cast<std::uint8_t>(BitsForColorCount(colors)), 1000,
                                1000, false, pixels.data(), colors);
    EXPECT_TRUE(DecodeImageData(out.Bytes(), 1000, 1000, colors) == pixels);
  }
}

TEST(LZWDifferential, AColorOutsideTheTableFailsAtTheSamePlace) {
  std::mt19937 random(9);
  for (const std::size_t at :
       {std::size_t{0}, std::size_t{1}, std::size_t{300}, std::size_t{25000}, std::size_t{99999}}) {
    SCOPED_TRACE(at);
    Bytes pixels = MakePixels(Content::Text, 100000, 16, random);
    pixels[at] = 16;
    ExpectSameStream(pixels, 500, 200, 4, 16, false);
    ExpectSameStream(pixels, 500, 200, 4, 16, true);
  }
}

// A page of two colours far apart in a 256-entry table, as the conversion draws text: blank
// rows, margins and strokes of varying length. Large enough that the table restarts many times
// with strings walked four pixels at a time and runs of the paper colour in flight.
Bytes TwoColorPage(std::int32_t width, std::int32_t height, std::uint8_t paper, std::uint8_t ink,
                   std::mt19937& random) {
  Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), paper);
  for (std::int32_t y = 0; y < height; ++y) {
    if (y % 24 >= 16) continue;  // the gap between lines of text
    for (std::int32_t x = width / 10; x < width - width / 10;) {
      const auto stroke = static_cast<std::int32_t>(1 + random() % 9);
      for (std::int32_t i = 0; i < stroke && x < width; ++i, ++x)
        pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x)] = ink;
      x += static_cast<std::int32_t>(1 + random() % 6);
    }
  }
  return pixels;
}

TEST(LZWDifferential, TwoColorPagesAtEveryCodeSize) {
  std::mt19937 random(144176);
  struct Case {
    std::int32_t Width, Height;
    std::uint8_t Paper, Ink;
    bool InkFirst;  // the frame's first pixel is ink, the rarer colour
  };
  // Pages of width 1 and 7 have rows too short for four pixels at a time when interlaced.
  const Case cases[] = {{600, 500, 215, 5, false},
                        {600, 500, 215, 5, true},
                        {400, 300, 0, 3, true},
                        {1, 3000, 0, 3, false},
                        {7, 900, 2, 1, false}};
  for (const Case& c : cases) {
    Bytes pixels = TwoColorPage(c.Width, c.Height, c.Paper, c.Ink, random);
    pixels[0] = c.InkFirst ? c.Ink : c.Paper;
    for (std::int32_t bits = 2; bits <= 8; ++bits) {
      // Colour tables that hold both colours within the code size where they can, and too
      // large ones otherwise.
      const std::int32_t colors = std::max(c.Paper, c.Ink) < (1 << bits) ? 1 << bits : 256;
      for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + ", bits " +
                     std::to_string(bits) + ", colours " + std::to_string(colors) +
                     (interlaced ? ", interlaced" : ""));
        ExpectSameStream(pixels, c.Width, c.Height, static_cast<std::uint8_t>(bits), colors,
                         interlaced);
      }
    }
  }
}

// The encoder that looks ahead chooses other strings than the greedy one: its streams must
// still decode to the pixels with a standard decoder, through restarts of the table and with
// every code width, and it must refuse a colour outside the table as the others do.
TEST(LookaheadLZW, StreamsDecodeToThePixels) {
  std::mt19937 random(17);
  struct Case {
    Content Kind;
    std::int32_t Width, Height, Colors;
  };
  const Case cases[] = {{Content::Text, 144, 176, 2},   {Content::Text, 240, 320, 16},
                        {Content::Runs, 1000, 1000, 4}, {Content::Noise, 640, 480, 256},
                        {Content::Runs, 3000, 1000, 1}, {Content::Noise, 1, 1, 2},
                        {Content::Text, 7, 900, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + ", " +
                 std::to_string(c.Colors) + " colours");
    const Bytes pixels =
        MakePixels(c.Kind, static_cast<std::size_t>(c.Width) * static_cast<std::size_t>(c.Height),
                   c.Colors, random);
    const auto bits = static_cast<std::uint8_t>(BitsForColorCount(c.Colors));
    TMemoryStream ahead, greedy;
    LookaheadLZWEncoder().CompressFrame(ahead, bits, c.Width, c.Height, false, pixels.data(),
                                        c.Colors);
    TLZWEncoder().CompressFrame(greedy, bits, c.Width, c.Height, false, pixels.data(), c.Colors);
    EXPECT_TRUE(DecodeImageData(ahead.Bytes(), c.Width, c.Height, c.Colors) == pixels);
    // A parse that looks ahead may lose a little where the greedy one would have won, no more.
    EXPECT_LE(ahead.Bytes().size(), greedy.Bytes().size() * 21 / 20 + 8);
  }
  std::mt19937 pages(144176);
  for (const auto& [paper, ink] : {std::pair<std::uint8_t, std::uint8_t>{0, 1}, {215, 5}}) {
    const Bytes page = TwoColorPage(600, 500, paper, ink, pages);
    TMemoryStream out;
    LookaheadLZWEncoder().CompressFrame(out, 8, 600, 500, false, page.data(), 256);
    EXPECT_TRUE(DecodeImageData(out.Bytes(), 600, 500, 256) == page);
  }
  Bytes outside = MakePixels(Content::Text, 1000, 16, random);
  outside[500] = 16;
  TMemoryStream out;
  EXPECT_THROW(LookaheadLZWEncoder().CompressFrame(out, 4, 100, 10, false, outside.data(), 16),
               GIFException);
}

// The coder with a choice per pixel, and the plain coder restarting its table sooner, write
// other streams than the reference: a standard decoder must still read each pixel as one of
// its choices, through restarts of the table and with every code width.
TEST(ChoiceLZW, StreamsDecodeToAChoiceOfEachPixel) {
  std::mt19937 random(29);
  struct Case {
    Content Kind;
    std::int32_t Width, Height, Colors;
    std::int32_t RestartAt;
  };
  const Case cases[] = {{Content::Text, 144, 176, 2, 0},  {Content::Text, 240, 320, 16, 4093},
                        {Content::Runs, 1000, 300, 4, 0}, {Content::Noise, 320, 240, 256, 4093},
                        {Content::Noise, 1, 1, 2, 0},     {Content::Text, 7, 900, 256, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + ", " +
                 std::to_string(c.Colors) + " colours, restart at " + std::to_string(c.RestartAt));
    const std::size_t count = static_cast<std::size_t>(c.Width) * c.Height;
    const Bytes pixels = MakePixels(c.Kind, count, c.Colors, random);
    // About half the pixels may also be the last index, as the transparent one of a frame.
    const auto clear = static_cast<std::uint8_t>(c.Colors - 1);
    Bytes alternatives = pixels;
    for (std::size_t i = 0; i < count; ++i)
      if (random() % 2 == 0) alternatives[i] = clear;
    const auto bits = static_cast<std::uint8_t>(BitsForColorCount(c.Colors));
    TMemoryStream chosen;
    ChoiceLZWEncoder(alternatives.data(), c.RestartAt)
        .CompressFrame(chosen, bits, c.Width, c.Height, false, pixels.data(), c.Colors);
    const Bytes decoded = DecodeImageData(chosen.Bytes(), c.Width, c.Height, c.Colors);
    ASSERT_EQ(decoded.size(), count);
    std::size_t asAlternative = 0;
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_TRUE(decoded[i] == pixels[i] || decoded[i] == alternatives[i]) << "pixel " << i;
      asAlternative += decoded[i] != pixels[i];
    }
    if (count > 1000) {
      EXPECT_GT(asAlternative, 0u);
    }
    // Without a choice it codes as the plain coder (which restarts where the reference does).
    if (c.RestartAt == 0) {
      TMemoryStream plain, same;
      TLZWEncoder().CompressFrame(plain, bits, c.Width, c.Height, false, pixels.data(), c.Colors);
      ChoiceLZWEncoder(pixels.data(), 0)
          .CompressFrame(same, bits, c.Width, c.Height, false, pixels.data(), c.Colors);
      EXPECT_TRUE(same.Bytes() == plain.Bytes());
    } else {
      // The plain coder restarting sooner: the pixels again, in another stream.
      TMemoryStream sooner, plain;
      TLZWEncoder(static_cast<std::uint32_t>(c.RestartAt))
          .CompressFrame(sooner, bits, c.Width, c.Height, false, pixels.data(), c.Colors);
      TLZWEncoder().CompressFrame(plain, bits, c.Width, c.Height, false, pixels.data(), c.Colors);
      EXPECT_TRUE(DecodeImageData(sooner.Bytes(), c.Width, c.Height, c.Colors) == pixels);
      EXPECT_FALSE(sooner.Bytes() == plain.Bytes());
    }
  }
}

// The look-ahead and choice coders may share one table from frame to frame: whatever came
// before (a wider alphabet, a frame cut short by its code limit, a refused colour), each frame
// must code to the bytes a coder with a table of its own writes.
TEST(LZWChildTable, KeptFromFrameToFrameCodesAsAFreshTable) {
  std::mt19937 random(4093);
  struct Frame {
    Content Kind;
    std::int32_t Width, Height, Colors;
    bool Choice;
    std::int64_t MostBytes;  // a limit the codes reach stops the frame part way
    bool Refused;            // an index outside the colours
  };
  constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
  const Frame frames[] = {
      {Content::Noise, 320, 240, 256, false, kAll, false},
      {Content::Text, 240, 320, 16, false, kAll, false},
      {Content::Noise, 320, 240, 256, true, kAll, false},
      {Content::Text, 144, 176, 2, true, kAll, false},
      {Content::Text, 240, 320, 16, false, 300, false},
      {Content::Text, 240, 320, 16, false, kAll, false},
      {Content::Noise, 200, 200, 64, true, 900, false},
      {Content::Noise, 200, 200, 64, true, kAll, false},
      {Content::Runs, 1000, 300, 4, false, kAll, true},
      {Content::Runs, 1000, 300, 4, false, kAll, false},
      {Content::Runs, 1000, 300, 4, true, kAll, false},
  };
  LZWChildTable shared;
  for (std::size_t f = 0; f < std::size(frames); ++f) {
    const Frame& frame = frames[f];
    SCOPED_TRACE("frame " + std::to_string(f));
    const std::size_t count = static_cast<std::size_t>(frame.Width) * frame.Height;
    Bytes pixels = MakePixels(frame.Kind, count, frame.Colors, random);
    if (frame.Refused) pixels[count / 2] = static_cast<std::uint8_t>(frame.Colors);
    Bytes alternatives = pixels;
    for (std::size_t i = 0; i < count; ++i)
      if (random() % 3 == 0) alternatives[i] = static_cast<std::uint8_t>(frame.Colors - 1);
    const auto bits = static_cast<std::uint8_t>(BitsForColorCount(frame.Colors));
    // What each coding wrote, with the message it stopped on, if any.
    const auto code = [&](LZWChildTable* table) {
      std::unique_ptr<TGIFEncoder> coder;
      if (frame.Choice)
        coder = std::make_unique<ChoiceLZWEncoder>(alternatives.data(), 0, table);
      else
        coder = std::make_unique<LookaheadLZWEncoder>(table);
      TMemoryStream out;
      std::string stopped;
      try {
        coder->CompressFrame(out, bits, frame.Width, frame.Height, false, pixels.data(),
                             frame.Colors, frame.MostBytes);
      } catch (const ECodeTooLong&) {
        stopped = "code limit";
      } catch (const GIFException& e) {
        stopped = e.what();
      }
      return std::pair{out.Bytes(), stopped};
    };
    const auto [own, ownStopped] = code(nullptr);
    const auto [kept, keptStopped] = code(&shared);
    EXPECT_EQ(keptStopped, ownStopped);
    EXPECT_TRUE(kept == own);
    EXPECT_EQ(ownStopped.empty(), frame.MostBytes == kAll && !frame.Refused) << ownStopped;
  }
}

TEST(LZWDifferential, OneColorRunLongerThanATable) {
  // The run strings of one index outgrow the table: it restarts in the middle of the run.
  const std::int32_t side = 3000;
  const Bytes pixels(static_cast<std::size_t>(side) * side, 7);
  for (const std::uint8_t bits : {std::uint8_t{3}, std::uint8_t{8}})
    ExpectSameStream(pixels, side, side, bits, 8, false);
  TMemoryStream out;
  TLZWEncoder().CompressFrame(out, 3, side, side, false, pixels.data(), 8);
  EXPECT_TRUE(DecodeImageData(out.Bytes(), side, side, 8) == pixels);
}

// Builds a stream of 4-colour pixels whose strings nearly all land in one probe cycle of the
// reference table, so that the cycle fills before code 4095 is reached: the reference restarts
// the table there, and the fast encoder must restart at the same code.
Bytes PixelsThatFillOneProbeCycle(bool& filled) {
  std::vector<bool> inCycle(THashTable::kSlots, false);
  for (std::int32_t i = 1; !inCycle[static_cast<std::size_t>(i)]; i = THashTable::NextProbe(i))
    inCycle[static_cast<std::size_t>(i)] = true;
  const auto wanted = [&](std::uint32_t key) {
    return inCycle[static_cast<std::size_t>(THashTable::HashKey(key))];
  };

  std::map<std::uint32_t, std::int32_t> strings;  // key -> code, as the reference stores them
  std::map<std::int32_t, std::vector<std::int32_t>> children;
  THashTable table;
  std::int32_t nextFree = 6;
  Bytes pixels{0};
  std::int32_t current = 0;
  filled = false;
  while (!filled && pixels.size() < 200000) {
    // Walk down the known strings to one that has an unknown extension in the wanted cycle.
    std::vector<std::int32_t> queue{current};
    std::map<std::int32_t, std::pair<std::int32_t, std::uint8_t>> cameFrom;
    std::int32_t node = -1;
    std::uint8_t pixel = 0;
    for (std::size_t i = 0; i < queue.size() && node < 0; ++i) {
      for (std::uint8_t p = 0; p < 4 && node < 0; ++p) {
        const std::uint32_t key = (static_cast<std::uint32_t>(queue[i]) << 8) | p;
        const auto known = strings.find(key);
        if (known == strings.end()) {
          if (wanted(key)) node = queue[i], pixel = p;
        } else if (!cameFrom.count(known->second)) {
          cameFrom[known->second] = {queue[i], p};
          queue.push_back(known->second);
        }
      }
    }
    if (node < 0) {  // no way into the cycle from here: take any new string
      node = current;
      while (strings.count((static_cast<std::uint32_t>(node) << 8) | pixel)) ++pixel;
    }
    Bytes path;
    for (std::int32_t n = node; n != current; n = cameFrom[n].first)
      path.insert(path.begin(), cameFrom[n].second);
    pixels.insert(pixels.end(), path.begin(), path.end());
    pixels.push_back(pixel);
    const std::uint32_t key = (static_cast<std::uint32_t>(node) << 8) | pixel;
    std::int32_t slot = 0;
    table.Find(key, slot);
    if (slot < 0) {
      filled = true;
      break;
    }
    table.InsertAt(slot, key, nextFree);
    strings[key] = nextFree++;
    current = pixel;
  }
  // Some more pixels after the restart, up to whole rows of 1000.
  for (int i = 0; i < 5000 || pixels.size() % 1000 != 0; ++i)
    pixels.push_back(static_cast<std::uint8_t>((i * 7 + i / 13) % 4));
  return pixels;
}

TEST(LZWDifferential, FullProbeCycleRestartsTheTableAsTheReferenceDoes) {
  bool filled = false;
  const Bytes pixels = PixelsThatFillOneProbeCycle(filled);
  ASSERT_TRUE(filled) << "the generated strings never filled a probe cycle";
  const auto height = static_cast<std::int32_t>(pixels.size() / 1000);
  ExpectSameStream(pixels, 1000, height, 2, 4, false);
  TMemoryStream out;
  TLZWEncoder().CompressFrame(out, 2, 1000, height, false, pixels.data(), 4);
  EXPECT_TRUE(DecodeImageData(out.Bytes(), 1000, height, 4) == pixels);
}

}  // namespace
}  // namespace leafloom

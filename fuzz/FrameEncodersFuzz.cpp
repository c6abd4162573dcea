// The LZW encoders (greedy and looking ahead) and the run-length encoder on arbitrary frames,
// through the record writers: every image
// record, in a minimal GIF of records, must decode with giflib to exactly the indices that went
// in; an index outside the colour count must raise "Color not in color table".

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "gif/stream/Records.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/GifDecode.h"

namespace {

using leafloom::fuzz::InputReader;

// A global table of 2^bits entries, distinct enough for giflib to hand back.
void MakeTable(std::vector<leafloom::ColorTriple>& table, int bits) {
  table.resize(static_cast<std::size_t>(1) << bits);
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7),
                static_cast<std::uint8_t>(255 - i)};
}

// The pixels: the input itself, repeated; noise (fills the string table and forces restarts);
// runs of random lengths; or a slow ramp. Out-of-range indices only when asked for.
FUZZ_HARNESS void MakePixels(std::vector<std::uint8_t>& pixels, int fill, std::string_view given,
                             std::uint32_t seed, bool allowOutside, int colorCount) {
  std::size_t runLeft = 0;
  std::uint8_t runValue = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    std::uint8_t v;
    switch (fill) {
      case 0:
        v = given.empty() ? 0 : static_cast<std::uint8_t>(given[i % given.size()]);
        break;
      case 1:
        v = static_cast<std::uint8_t>(seed >> 24);
        break;
      case 2:
        if (runLeft == 0) {
          runLeft = 1 + (seed >> 20) % 300;
          runValue = static_cast<std::uint8_t>(seed >> 8);
        }
        --runLeft;
        v = runValue;
        break;
      default:
        v = static_cast<std::uint8_t>(i / 97);
        break;
    }
    pixels[i] = allowOutside ? v : static_cast<std::uint8_t>(v % colorCount);
  }
}

FUZZ_HARNESS bool AnyOutside(const std::vector<std::uint8_t>& pixels, int colorCount) {
  for (std::uint8_t p : pixels)
    if (p >= colorCount) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const bool rle = in.Flag();
  const bool interlaced = in.Flag();
  const int bits = static_cast<int>(in.InRange(1, 8));
  const int colorCount = static_cast<int>(in.InRange(1, 1 << bits));
  const std::uint32_t widthValue = in.U32(), heightValue = in.U32();
  const int fill = in.Byte() % 4;
  const bool allowOutside = in.Byte() < 16;
  const std::uint32_t seed = in.U32();
  // Mostly up to 128 x 128: 16 384 pixels of noise already restart the string table several
  // times and reach every code width. One input in sixteen goes up to 400 x 400, past 65 536
  // pixels, where only a counter too narrow would show: that size for every input made the
  // target several times slower. (Read last, so that the saved inputs keep their meaning.)
  const std::uint32_t side = in.Byte() >= 240 ? 400 : 128;
  // The LZW coder that looks ahead takes the seed's top bit, so that the saved inputs keep their
  // meaning and half of them meet it.
  const bool lookahead = !rle && (seed >> 31) != 0;
  const char* const coder = rle ? "RLE" : lookahead ? "lookahead LZW" : "LZW";
  const int width = static_cast<int>(1 + widthValue % side);
  const int height = static_cast<int>(1 + heightValue % side);

  // The buffers live from input to input: frames of up to 400 x 400 pixels would otherwise take
  // fresh memory, and under the sanitizers fresh pages, every time.
  static std::vector<std::uint8_t> pixels;
  static leafloom::TMemoryStream stream;
  pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  MakePixels(pixels, fill, in.Rest(), seed, allowOutside, colorCount);
  const bool outside = AnyOutside(pixels, colorCount);

  static std::vector<leafloom::ColorTriple> table;
  MakeTable(table, bits);
  leafloom::LogicalScreenRecord screen;
  screen.Width = static_cast<std::uint16_t>(width);
  screen.Height = static_cast<std::uint16_t>(height);
  screen.ColorDepth = bits - 1;
  screen.GlobalTable = leafloom::ColorTableRecord{table, false};
  leafloom::ImageRecord image;
  image.Place.Width = static_cast<std::uint16_t>(width);
  image.Place.Height = static_cast<std::uint16_t>(height);
  image.Place.Interlaced = interlaced;
  image.Indices = pixels;
  image.IndexBits = bits;
  image.ColorLimit = colorCount;
  image.Encoder = rle         ? leafloom::RunLengthEncoding
                  : lookahead ? leafloom::LookaheadLZWEncoding
                              : leafloom::LZWEncoding;
  stream.Clear();
  try {
    leafloom::WriteLogicalScreen(stream, leafloom::Version89a, screen);
    leafloom::WriteImage(stream, image);
    leafloom::WriteTrailer(stream);
    FUZZ_CHECK(!outside, "an index outside %d colours was encoded", colorCount);
  } catch (const leafloom::GIFException& e) {
    FUZZ_CHECK(outside && std::string(e.what()) == "Color not in color table", "%s raised: %s",
               coder, e.what());
    return 0;
  }
  leafloom::testsupport::DecodedGif decoded;
  try {
    decoded = leafloom::testsupport::DecodeWithGiflib(stream.Bytes());
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(false, "%s %dx%d bits %d colours %d%s: giflib: %s", coder, width, height, bits,
               colorCount, interlaced ? " interlaced" : "", e.what());
  }
  FUZZ_CHECK(decoded.Frames.size() == 1, "%zu frames decoded", decoded.Frames.size());
  FUZZ_CHECK(decoded.Frames[0].Indices == pixels, "%s %dx%d bits %d colours %d%s: indices differ",
             coder, width, height, bits, colorCount, interlaced ? " interlaced" : "");
  return 0;
}

// The run-length encoder: worked examples and giflib round trips for every code size.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gif/document/Document.h"
#include "gif/stream/RLEEncoder.h"
#include "platform/Errors.h"
#include "tests/support/GifBytes.h"
#include "tests/support/GifDecode.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using testsupport::Compressed;
using Bytes = std::vector<std::uint8_t>;

// Each case compresses one frame through the shared Compressed helper and compares the whole
// output with bytes worked out by hand, so any change in code widths, sub-block packing or the
// closing bytes shows up as a mismatch. The case with no pixels still expects output and no
// exception, so an empty pixel buffer must not be treated as an error.
TEST(RLEEncoder, WorkedExamplesAreByteExact) {
  struct Case {
    const char* name;
    std::uint8_t bits;
    std::int32_t width, height, colors;
    Bytes pixels;
    Bytes expected;
  };
  const Case cases[] = {
      {"ten pixels of 0", 1, 10, 1, 2, Bytes(10, 0), {0x02, 0x03, 0x84, 0x8F, 0x05, 0x00}},
      {"4x3 with a run of 1s",
       1,
       4,
       3,
       2,
       {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0},
       {0x02, 0x04, 0x84, 0x1D, 0x71, 0x56, 0x00}},
      {"one pixel of 200 in 256 colours",
       8,
       1,
       1,
       256,
       {200},
       {0x08, 0x04, 0x00, 0x91, 0x05, 0x04, 0x00}},
      {"no pixel data", 2, 4, 4, 4, {}, {0x02, 0x01, 0x05, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The colour count is passed beside the code size, so a case can use fewer colours than the
    // code size allows.
    EXPECT_EQ(Compressed(TRLEEncoder(), c.bits, c.width, c.height, c.pixels, c.colors), c.expected);
  }
}

// The first three pixels are valid and the last one, 4, is the value the encoder rejects as
// outside the table.
TEST(RLEEncoder, PixelOutsideTheTableFails) {
  TMemoryStream out;
  const Bytes pixels = {0, 0, 0, 4};
  EXPECT_THAT([&] { TRLEEncoder().CompressFrame(out, 2, 4, 1, false, pixels.data(), 4); },
              ThrowsMessage<GIFException>(StrEq("Color not in color table")));
  // Output written before the failure stays in the stream, but the test requires that the zero
  // terminator is not among it.
  EXPECT_NE(out.Bytes().back(), 0);
}

// Long runs, short runs and single pixels, so that every way of flushing a run is taken.
Bytes RunHeavyPixels(std::mt19937& random, int count, int colors) {
  Bytes pixels;
  pixels.reserve(static_cast<std::size_t>(count));
  std::uniform_int_distribution<int> pick(0, colors - 1);
  while (static_cast<int>(pixels.size()) < count) {
    // The kind sets the run length. Kinds 0 to 2 (three in ten) give single pixels. Kinds 3 to 6
    // give runs of 2 to 13. Kinds 7 to 9 give runs of 20 to 3019.
    const unsigned kind = random() % 10;
    int run = kind < 3   ? 1
              : kind < 7 ? static_cast<int>(random() % 12) + 2
                         : static_cast<int>(random() % 3000) + 20;
    // The run is clamped to the pixels still missing, so the result always has exactly count
    // entries. For example, with count 10 and 8 pixels already made, a drawn run of 25 becomes 2.
    run = std::min(run, count - static_cast<int>(pixels.size()));
    // Runs of the previous colour again make the encoder reuse the decoder's table.
    const int p = kind == 9 && !pixels.empty() ? pixels.back() : pick(random);
    pixels.insert(pixels.end(), static_cast<std::size_t>(run), static_cast<std::uint8_t>(p));
  }
  return pixels;
}

TEST(RLEEncoder, RunHeavyFramesDecodeWithGiflibForEveryCodeSize) {
  // A fixed seed makes every run reproducible, so a failing frame can be replayed.
  std::mt19937 random(1234);
  // Code sizes 2 to 8 give tables of 4 to 256 colours, because colors is 1 << bits.
  for (int bits = 2; bits <= 8; ++bits) {
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE("bits " + std::to_string(bits) + (interlaced ? " interlaced" : ""));
      TGIFDocument doc;
      doc.Settings.EncoderChoice = RunLengthEncoding;
      const int colors = 1 << bits;
      // The global table holds exactly colors entries, so every index that RunHeavyPixels draws is
      // valid.
      for (int i = 0; i < colors; ++i) doc.GlobalTable().AppendColor(static_cast<TColorValue>(i));
      std::vector<Bytes> written;
      for (const auto& [w, h] :
           {std::pair{1, 1}, std::pair{7, 3}, std::pair{300, 250}, std::pair{1000, 60}}) {
        auto frame = std::make_unique<TGIFSubImage>(&doc);
        frame->PlaceFrame(0, 0, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
        // 0x40 is the flag value that the test expects giflib to report back as Interlaced.
        if (interlaced) frame->SetFrameFlags(0x40);
        const Bytes pixels = RunHeavyPixels(random, w * h, colors);
        std::copy(pixels.begin(), pixels.end(), frame->Pixels());
        // A copy is kept here because the frame's ownership moves into the document on the next
        // line.
        written.push_back(pixels);
        doc.AppendFrame(std::move(frame));
      }
      TMemoryStream out;
      doc.SaveToStream(out);
      const testsupport::DecodedGif gif = testsupport::DecodeWithGiflib(out.Bytes());
      // The ASSERT stops the test before Frames is indexed beyond its size.
      ASSERT_EQ(gif.Frames.size(), written.size());
      for (std::size_t f = 0; f < written.size(); ++f) {
        EXPECT_EQ(gif.Frames[f].Interlaced, interlaced);
        EXPECT_TRUE(gif.Frames[f].Indices == written[f]) << "frame " << f;
      }
    }
  }
}

TEST(RLEEncoder, RunsLongerThanOneTableRestartMidRun) {
  // 9 million equal pixels need more codes than one table allows, whatever the code size.
  for (int bits : {2, 8}) {
    SCOPED_TRACE(bits);
    TGIFDocument doc;
    doc.Settings.EncoderChoice = RunLengthEncoding;
    auto frame = std::make_unique<TGIFSubImage>(&doc);
    // A 3000 x 3000 frame has 9,000,000 pixels, all in one frame.
    frame->PlaceFrame(0, 0, 3000, 3000);
    // A local table of 4 or 256 colours makes the pixel values 1, 2 and 3 valid for both code
    // sizes.
    for (int i = 0; i < (1 << bits); ++i)
      frame->LocalTable().AppendColor(static_cast<TColorValue>(i));
    std::uint8_t* pixels = frame->Pixels();
    std::fill(pixels, pixels + 3000 * 3000, std::uint8_t{3});
    pixels[2] = 1;    // a short run of 3 first, so the long one starts from the decoder's table
    pixels[100] = 2;  // and a break before the run that outlasts a table
    // The raw pointer is taken before the move and is used afterwards to compare the decoded
    // pixels.
    TGIFSubImage* f = frame.get();
    doc.AppendFrame(std::move(frame));
    TMemoryStream out;
    doc.SaveToStream(out);
    const testsupport::DecodedGif gif = testsupport::DecodeWithGiflib(out.Bytes());
    ASSERT_EQ(gif.Frames.size(), 1u);
    EXPECT_TRUE(
        std::equal(gif.Frames[0].Indices.begin(), gif.Frames[0].Indices.end(), f->Pixels()));
  }
}

// The encoder choice is set after the frame is appended, so the choice is read when the document
// is saved and not when the frame is added.
TEST(RLEEncoder, EncoderChoiceOneSelectsIt) {
  TGIFDocument doc;
  auto frame = std::make_unique<TGIFSubImage>(&doc);
  frame->PlaceFrame(0, 0, 10, 1);
  frame->LocalTable().AppendColor(0);
  frame->LocalTable().AppendColor(1);
  doc.AppendFrame(std::move(frame));
  doc.Settings.EncoderChoice = RunLengthEncoding;
  TMemoryStream out;
  doc.SaveToStream(out);
  const Bytes& bytes = out.Bytes();
  // Header 13, descriptor 10, table 6; then the image data of the ten zeros.
  EXPECT_EQ(Bytes(bytes.begin() + 29, bytes.end() - 1),
            (Bytes{0x02, 0x03, 0x84, 0x8F, 0x05, 0x00}));
}

}  // namespace
}  // namespace leafloom

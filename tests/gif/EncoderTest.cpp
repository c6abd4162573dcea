// The image-data layer: code widths, bit packing, sub-blocks, pixel order and failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "gif/stream/LZWEncoder.h"
#include "gif/stream/LookaheadLZWEncoder.h"
#include "gif/stream/RLEEncoder.h"
#include "gif/stream/ReferenceLZWEncoder.h"
#include "platform/Errors.h"
#include "tests/support/GifBytes.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using testsupport::Compressed;
using Bytes = std::vector<std::uint8_t>;

TEST(BitsForColorCount, SmallestWidthThatIndexesTheColors) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 0}, {1, 1},  {2, 1},  {3, 2},  {4, 2},   {5, 3},  {8, 3},
      {9, 4}, {16, 4}, {17, 5}, {32, 5}, {129, 8}, {256, 8}};
  for (const auto& [count, bits] : cases) EXPECT_EQ(BitsForColorCount(count), bits) << count;
}

// Each case compresses one frame with the plain LZW coder and compares every output byte, from the
// leading code-size byte through the sub-blocks to the terminator.
TEST(LZWEncoder, WorkedExamplesAreByteExact) {
  struct Case {
    const char* name;
    std::uint8_t bits;
    std::int32_t width, height, colors;
    Bytes pixels;
    Bytes expected;
  };
  // The three zero-sized cases yield identical bytes although their pixel vectors differ, so a
  // pixel given for an empty area plays no part in the output.
  const Case cases[] = {
      {"2x2 two colours", 1, 2, 2, 2, {0, 0, 0, 1}, {0x02, 0x02, 0x84, 0x53, 0x00}},
      {"one pixel one colour", 0, 1, 1, 1, {0}, {0x02, 0x02, 0x44, 0x01, 0x00}},
      {"no pixel data", 2, 3, 3, 4, {}, {0x02, 0x01, 0x05, 0x00}},
      {"zero width", 2, 0, 3, 4, {1}, {0x02, 0x01, 0x05, 0x00}},
      {"zero height", 2, 3, 0, 4, {1}, {0x02, 0x01, 0x05, 0x00}},
      {"one pixel of 200 in 256 colours",
       8,
       1,
       1,
       256,
       {200},
       {0x08, 0x04, 0x00, 0x91, 0x05, 0x04, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compressed(TLZWEncoder(), c.bits, c.width, c.height, c.pixels, c.colors), c.expected);
  }
}

// Both cases pass a pixel equal to the colour count, one past the last valid index, and then check
// what had already reached the stream when the coder threw.
TEST(LZWEncoder, PixelAtColorCountFailsAfterPassingOnWhatWasPacked) {
  // First pixel bad: only the clear code's 3 bits are packed, no whole byte yet.
  TMemoryStream first;
  const Bytes bad = {1};
  EXPECT_THAT([&] { TLZWEncoder().CompressFrame(first, 0, 1, 1, false, bad.data(), 1); },
              ThrowsMessage<GIFException>(StrEq("Color not in color table")));
  EXPECT_EQ(first.Bytes(), (Bytes{0x02}));

  // Fourth pixel bad: clear, 0 and 0 (9 bits) have filled one byte, which goes out as a
  // sub-block; the terminator does not follow.
  TMemoryStream later;
  const Bytes pixels = {0, 0, 1, 2};
  EXPECT_THAT([&] { TLZWEncoder().CompressFrame(later, 1, 2, 2, false, pixels.data(), 2); },
              ThrowsMessage<GIFException>(StrEq("Color not in color table")));
  EXPECT_EQ(later.Bytes(), (Bytes{0x02, 0x01, 0x04}));
}

// Records the rows in the order the base class feeds them.
class RowOrderEncoder : public TGIFEncoder {
 public:
  std::vector<int> rows;

 protected:
  void ClearTable() override {}
  void EncodePixels() override {
    do {
      const std::uint8_t p = TakePixel();
      // Every pixel of a row holds its row number, so recording only changes of value gives one
      // entry per row; this works while row numbers stay distinct as bytes, and the heights here
      // go up to 17.
      if (rows.empty() || rows.back() != p) rows.push_back(p);
    } while (AdvancePixel());
  }
};

// The interlaced order is every 8th row from 0, every 8th from 4, every 4th from 2, then the odd
// rows; for height 17 that is 0,8,16 then 4,12 then 2,6,10,14 then 1..15. Short frames leave later
// passes with fewer rows, so height 3 gives 0, 2, 1.
TEST(GIFEncoder, InterlacedFramesAreReadInFourPasses) {
  const std::pair<int, std::vector<int>> cases[] = {
      {1, {0}},
      {2, {0, 1}},
      {3, {0, 2, 1}},
      {4, {0, 2, 1, 3}},
      {5, {0, 4, 2, 1, 3}},
      {17, {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
  };
  for (const auto& [height, order] : cases) {
    SCOPED_TRACE(height);
    const int width = 3;
    Bytes pixels;
    for (int y = 0; y < height; ++y)
      pixels.insert(pixels.end(), width, static_cast<std::uint8_t>(y));
    RowOrderEncoder encoder;
    TMemoryStream out;
    // 8 bits and 256 colours let every row value up to 255 pass the colour check.
    encoder.CompressFrame(out, 8, width, height, true, pixels.data(), 256);
    EXPECT_EQ(encoder.rows, order);
  }
}

// Sizes are chosen at and around the 255-byte sub-block limit and its double, split between
// WriteBytes and PutByte.
TEST(GIFWriter, CutsBytesIntoFullSubBlocksWithoutAnEmptyOne) {
  for (int total : {1, 254, 255, 256, 510, 511}) {
    SCOPED_TRACE(total);
    TMemoryStream out;
    {
      TGIFWriter writer(out);
      Bytes data(static_cast<std::size_t>(total));
      for (int i = 0; i < total; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7);
      // Mix the block write and the byte path.
      writer.WriteBytes(data.data(), total / 2);
      for (int i = total / 2; i < total; ++i) writer.PutByte(data[static_cast<std::size_t>(i)]);
      writer.Finish();
    }
    const Bytes& bytes = out.Bytes();
    std::size_t at = 0;
    int payload = 0;
    int k = 0;
    // Walks the output as length-prefixed sub-blocks, checking each payload byte against the
    // pattern i*7 taken at its running offset.
    while (at < bytes.size()) {
      const int n = bytes[at];
      // A zero length byte would read as a terminator, so Finish must emit neither one nor an
      // empty trailing block.
      ASSERT_GT(n, 0);
      ASSERT_LE(at + 1 + static_cast<std::size_t>(n), bytes.size());
      for (int i = 0; i < n; ++i)
        EXPECT_EQ(bytes[at + 1 + static_cast<std::size_t>(i)],
                  static_cast<std::uint8_t>((payload + i) * 7));
      payload += n;
      at += 1 + static_cast<std::size_t>(n);
      // Every block but the last must be full: 511 bytes come out as 255, 255 and 1.
      if (at < bytes.size()) {
        EXPECT_EQ(n, 255);
      }
      ++k;
    }
    EXPECT_EQ(payload, total);
    // (total + 254) / 255 is the ceiling of total / 255: 255 gives 1 block, 256 and 510 give 2,
    // and 511 gives 3.
    EXPECT_EQ(k, (total + 254) / 255);
  }
}

// The writer only moves forward, so reads and seeks throw; a plain TGIFStream refuses writes as
// well.
TEST(GIFWriter, ReadingAndSeekingAreInvalid) {
  TMemoryStream out;
  TGIFWriter writer(out);
  std::uint8_t b = 0;
  EXPECT_THAT([&] { writer.ReadBytes(&b, 1); },
              ThrowsMessage<EInvalidStreamOperation>(StrEq("Invalid stream operation")));
  EXPECT_THAT([&] { writer.SeekPosition(0, SeekOrigin::Begin); },
              ThrowsMessage<EInvalidStreamOperation>(StrEq("Invalid stream operation")));
  TGIFStream bare(out);
  EXPECT_THAT([&] { bare.WriteBytes(&b, 1); },
              ThrowsMessage<EInvalidStreamOperation>(StrEq("Invalid stream operation")));
}

// 10000 noise pixels spread over all 256 values give a long code stream, and the failing stream's
// refusal must surface as EWriteError with its message.
TEST(LZWEncoder, SubBlockTheStreamCannotTakeFailsWithWriteError) {
  std::mt19937 random(7);
  Bytes pixels(100 * 100);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(random() & 255);
  testsupport::FailingStream out(100);
  EXPECT_THAT([&] { TLZWEncoder().CompressFrame(out, 8, 100, 100, false, pixels.data(), 256); },
              ThrowsMessage<EWriteError>(StrEq("Stream write error")));
}

// A caller that only wants a stream shorter than one it has gives the most bytes of codes it
// takes: a stream within them is the very stream coded without a limit; one beyond them stops
// with ECodeTooLong, also past the packer's first flush.
TEST(GIFEncoder, CodeStreamsStopOnceLongerThanAllowed) {
  std::mt19937 random(5);
  // Compresses at 4 bits and 16 colours into a fresh memory stream, passing most as the allowed
  // number of code bytes, and returns what was written.
  const auto code = [](TGIFEncoder&& encoder, const Bytes& pixels, std::int32_t width,
                       std::int64_t most) {
    TMemoryStream out;
    encoder.CompressFrame(out, 4, width, static_cast<std::int32_t>(pixels.size()) / width, false,
                          pixels.data(), 16, most);
    return out.Bytes();
  };
  for (const std::int32_t width : {30, 300}) {
    Bytes pixels(static_cast<std::size_t>(width) * width);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(random() % 16);
    for (const int coder : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "width " << width << ", coder " << coder);
      // Makes a new encoder for each call because code() takes its encoder by rvalue reference;
      // the unique_ptr temporary lives until the end of that full expression.
      const auto encoder = [&]() -> std::unique_ptr<TGIFEncoder> {
        if (coder == 0) return std::make_unique<TLZWEncoder>();
        if (coder == 1) return std::make_unique<LookaheadLZWEncoder>();
        return std::make_unique<TRLEEncoder>();
      };
      const Bytes whole =
          code(std::move(*encoder()), pixels, width, std::numeric_limits<std::int64_t>::max());
      // The code bytes: all but the size byte, the sub-blocks' length bytes and the terminator.
      const auto codeBytes =
          static_cast<std::int64_t>(whole.size() - 2 - (whole.size() - 2 + 255) / 256);
      if (width == 300) {
        EXPECT_GT(codeBytes, 8192);  // more than one flush of the packer
      }
      // A limit exactly equal to the code bytes must leave the output unchanged, while two fewer,
      // or zero, must throw.
      EXPECT_EQ(code(std::move(*encoder()), pixels, width, codeBytes), whole);
      EXPECT_THROW(code(std::move(*encoder()), pixels, width, codeBytes - 2), ECodeTooLong);
      EXPECT_THROW(code(std::move(*encoder()), pixels, width, 0), ECodeTooLong);
    }
  }
}

TEST(LZWEncoder, CodeStreamsOfWholeSubBlocksEndWithTheTerminatorAlone) {
  // Search small noise frames for one whose packed stream fills whole sub-blocks exactly.
  std::mt19937 random(11);
  bool found = false;
  // Tries single-row frames of 200 to 1199 noise pixels at 16 colours until one packs into a whole
  // number of full sub-blocks.
  for (int n = 200; n < 1200 && !found; ++n) {
    Bytes pixels(static_cast<std::size_t>(n));
    for (auto& p : pixels) p = static_cast<std::uint8_t>(random() % 16);
    const Bytes data = Compressed(TLZWEncoder(), 4, n, 1, pixels, 16);
    if ((data.size() - 2) % 256 != 0) continue;  // size byte + k * (1 + 255) + terminator
    found = true;
    // Length bytes sit every 256 bytes after the size byte and must each be 255; the last byte
    // alone is the 0 terminator, so no empty sub-block comes before it.
    for (std::size_t at = 1; at + 1 < data.size(); at += 256) EXPECT_EQ(data[at], 255);
    EXPECT_EQ(data.back(), 0);
  }
  EXPECT_TRUE(found);
}

TEST(HashTable, ProbesFindEveryKeyOfACollidingChain) {
  THashTable table;
  // Keys that all hash to one slot.
  std::vector<std::uint32_t> keys;
  const std::int32_t home = THashTable::HashKey(12345);
  // Scans keys below 2^20 for 40 that share the home slot of 12345, so each insert after the first
  // has to probe onward to a free slot.
  for (std::uint32_t key = 0; keys.size() < 40 && key < (1u << 20); ++key)
    if (THashTable::HashKey(key) == home) keys.push_back(key);
  ASSERT_EQ(keys.size(), 40u);
  for (std::size_t i = 0; i < keys.size(); ++i)
    table.Insert(keys[i], static_cast<std::int32_t>(300 + i));
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(table.Lookup(keys[i]), static_cast<std::int32_t>(300 + i));
  // A key above every inserted one must miss with -1, even after a long chain of occupied probes.
  EXPECT_EQ(table.Lookup(keys.back() + 8009 * 3 + 1), -1);
  // After Reset the earlier keys are no longer found.
  table.Reset();
  EXPECT_EQ(table.Lookup(keys[0]), -1);
}

TEST(HashTable, FullProbeCycleIsReportedInsteadOfLoopingForEver) {
  // Slots reachable from slot 1 by doubling form one probe cycle of 4004 slots.
  std::vector<bool> inCycle(THashTable::kSlots, false);
  // Follows NextProbe from slot 1 and marks each slot until one repeats, collecting the probe
  // cycle that slot 1 belongs to.
  for (std::int32_t i = 1; !inCycle[static_cast<std::size_t>(i)]; i = THashTable::NextProbe(i))
    inCycle[static_cast<std::size_t>(i)] = true;
  ASSERT_EQ(std::count(inCycle.begin(), inCycle.end(), true), 4004);
  THashTable table;
  std::uint32_t key = 0;
  // Returns the next key, counting upward, whose home slot lies in that cycle, and steps past it
  // so that no key is returned twice.
  auto nextKeyInCycle = [&] {
    while (!inCycle[static_cast<std::size_t>(THashTable::HashKey(key))]) ++key;
    return key++;
  };
  std::uint32_t last = 0;
  // Fills all 4004 slots of the cycle, keeping the last key for the check at the end.
  for (int n = 0; n < 4004; ++n) table.Insert(last = nextKeyInCycle(), n);
  const std::uint32_t extra = nextKeyInCycle();
  std::int32_t slot = 0;
  // With every cycle slot taken, Find gives -1 both as result and as slot instead of probing for
  // ever, and Insert throws.
  EXPECT_EQ(table.Find(extra, slot), -1);
  EXPECT_EQ(slot, -1);
  EXPECT_THAT([&] { table.Insert(extra, 1); },
              ThrowsMessage<GIFException>(StrEq("Hash table full")));
  // The other cycle still takes keys, and the stored ones are all still found.
  std::uint32_t other = 0;
  // Picks a key whose home lies outside the full cycle and is not slot 0.
  while (inCycle[static_cast<std::size_t>(THashTable::HashKey(other))] ||
         THashTable::HashKey(other) == 0)
    ++other;
  table.Insert(other, 77);
  EXPECT_EQ(table.Lookup(other), 77);
  EXPECT_EQ(table.Lookup(last), 4003);
}

// The slot doubles and drops by 8009 when the double is too large: 3000 goes to 6000, but 5000
// goes to 10000 - 8009 = 1991. Slot 0 maps to 8008.
TEST(HashTable, ProbeSequenceDoublesTheSlot) {
  EXPECT_EQ(THashTable::NextProbe(0), 8008);
  EXPECT_EQ(THashTable::NextProbe(1), 2);
  EXPECT_EQ(THashTable::NextProbe(3000), 6000);
  EXPECT_EQ(THashTable::NextProbe(5000), 10000 - 8009);
}

}  // namespace
}  // namespace leafloom

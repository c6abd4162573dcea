// The LZW decoder: what our three encoders write comes back, however the data is cut; streams
// made code by code for the ways a stream can end or go wrong; and random code streams, full
// tables without a clear among them, decoded alike by giflib.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gif/stream/LZWDecoder.h"
#include "gif/stream/LZWEncoder.h"
#include "gif/stream/RLEEncoder.h"
#include "gif/stream/ReferenceLZWEncoder.h"
#include "platform/Stream.h"
#include "tests/support/GifDecode.h"

namespace leafloom {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
  LZWStatus Status = LZWStatus::EndedEarly;
  std::size_t Count = 0;
  Bytes Pixels;  ///< what was decoded
};

// Image data (code size, sub-blocks, terminator) split into the code size and the bytes.
struct ImageData {
  std::int32_t MinimumCodeSize = 0;
  Bytes Codes;
};

ImageData Unpack(const Bytes& data) {
  ImageData image{data.at(0), {}};
  for (std::size_t at = 1; data.at(at) != 0; at += 1 + data[at])
    image.Codes.insert(image.Codes.end(), data.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                       data.begin() + static_cast<std::ptrdiff_t>(at) + 1 + data[at]);
  return image;
}

// Feeds the code bytes in pieces of the given size (the last one shorter), stopping where the
// decoder says nothing more can come.
Decoded Decode(LZWDecoder& decoder, const ImageData& image, std::size_t pixels,
               std::size_t piece = 255) {
  Decoded d;
  d.Pixels.assign(pixels, 0);
  EXPECT_TRUE(decoder.Start(image.MinimumCodeSize, d.Pixels));
  for (std::size_t at = 0; at < image.Codes.size(); at += piece) {
    const std::size_t n = std::min(piece, image.Codes.size() - at);
    if (!decoder.Feed(std::span(image.Codes).subspan(at, n))) break;
  }
  d.Status = decoder.Finish();
  d.Count = decoder.Decoded();
  d.Pixels.resize(d.Count);
  return d;
}

Decoded Decode(const ImageData& image, std::size_t pixels, std::size_t piece = 255) {
  LZWDecoder decoder;
  return Decode(decoder, image, pixels, piece);
}

// Codes packed as a decoder reads them, the width following the table as giflib counts it.
// Also keeps the length of every string, so that tests know how many pixels the codes give.
class CodeStream {
 public:
  explicit CodeStream(std::int32_t minimumCodeSize)
      : minimumCodeSize_(minimumCodeSize), clear_(1u << minimumCodeSize) {
    Restart();
  }
  std::uint32_t Clear() const { return clear_; }
  std::uint32_t End() const { return clear_ + 1; }
  /// The code the next table entry gets, 4096 when the table is full.
  std::uint32_t NextEntry() const { return std::min<std::uint32_t>(running_ - 1, 4096); }
  bool FirstAfterClear() const { return running_ == clear_ + 2; }
  std::size_t Pixels() const { return pixels_; }

  CodeStream& Put(std::uint32_t code) {
    if (code >= (1u << width_)) ADD_FAILURE() << "code " << code << " is wider than the width";
    bits_ |= std::uint64_t{code} << count_;
    count_ += width_;
    while (count_ >= 8) {
      image_.Codes.push_back(static_cast<std::uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
    if (code == clear_) {
      Restart();
      return *this;
    }
    if (code == End()) return *this;
    std::size_t n = code < clear_ ? 1 : code == NextEntry() ? previous_ + 1 : length_.at(code);
    if (!FirstAfterClear() && NextEntry() < 4096) length_[NextEntry()] = previous_ + 1;
    pixels_ += n;
    previous_ = n;
    if (running_ < 4097 && ++running_ > (1u << width_) && width_ < 12) ++width_;
    return *this;
  }
  CodeStream& Put(std::initializer_list<std::uint32_t> codes) {
    for (const std::uint32_t c : codes) Put(c);
    return *this;
  }
  ImageData Image() const {
    ImageData image = image_;
    if (count_ > 0) image.Codes.push_back(static_cast<std::uint8_t>(bits_));
    return image;
  }

 private:
  void Restart() {
    width_ = minimumCodeSize_ + 1;
    running_ = clear_ + 2;
  }

  std::int32_t minimumCodeSize_;
  std::uint32_t clear_;
  std::int32_t width_ = 0;
  std::uint32_t running_ = 0;  // giflib's count: the first free code plus the codes read
  std::vector<std::size_t> length_ = std::vector<std::size_t>(4096, 0);
  std::size_t previous_ = 0;
  std::size_t pixels_ = 0;
  ImageData image_{minimumCodeSize_, {}};
  std::uint64_t bits_ = 0;
  std::int32_t count_ = 0;
};

// The codes wrapped in the smallest GIF of one frame of width x height, decoded by giflib.
Bytes DecodeWithGiflib(const ImageData& image, std::int32_t width, std::int32_t height) {
  Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
  const auto put16 = [&gif](std::int32_t v) {
    gif.push_back(static_cast<std::uint8_t>(v));
    gif.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put16(width);
  put16(height);
  gif.insert(gif.end(), {0x87, 0, 0});  // a global table of 256 entries
  gif.resize(gif.size() + 768, 0);
  gif.push_back(0x2C);
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  gif.push_back(0);
  gif.push_back(static_cast<std::uint8_t>(image.MinimumCodeSize));
  for (std::size_t at = 0; at < image.Codes.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, image.Codes.size() - at);
    gif.push_back(static_cast<std::uint8_t>(n));
    gif.insert(gif.end(), image.Codes.begin() + static_cast<std::ptrdiff_t>(at),
               image.Codes.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  gif.push_back(0);
  gif.push_back(0x3B);
  return testsupport::DecodeWithGiflib(gif).Frames.at(0).Indices;
}

enum class Content { Noise, Runs, Page };

// Noise, runs of up to 40 of one index, or a page: paper with strokes of ink, lines of text
// with blank bands between them, as the conversion draws.
Bytes MakePixels(Content content, std::int32_t width, std::int32_t height, std::int32_t colors,
                 std::mt19937& random) {
  Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const auto pick = [&] {
    return static_cast<std::uint8_t>(random() % static_cast<std::uint32_t>(colors));
  };
  switch (content) {
    case Content::Noise:
      for (auto& p : pixels) p = pick();
      break;
    case Content::Runs:
      for (std::size_t i = 0; i < pixels.size();) {
        const std::uint8_t v = pick();
        for (std::size_t n = 1 + random() % 40; n > 0 && i < pixels.size(); --n) pixels[i++] = v;
      }
      break;
    case Content::Page: {
      const std::uint8_t paper = pick(), ink = pick();
      std::fill(pixels.begin(), pixels.end(), paper);
      for (std::int32_t y = 0; y < height; ++y) {
        if (y % 24 >= 16) continue;
        for (std::int32_t x = width / 10; x < width - width / 10;) {
          for (auto s = 1 + random() % 9; s > 0 && x < width; --s, ++x)
            pixels[static_cast<std::size_t>(y * width + x)] = random() % 8 == 0 ? pick() : ink;
          x += static_cast<std::int32_t>(1 + random() % 6);
        }
      }
      break;
    }
  }
  return pixels;
}

template <class Encoder>
Bytes Encode(const Bytes& pixels, std::int32_t width, std::int32_t height, std::int32_t bits,
             std::int32_t colors) {
  TMemoryStream out;
  Encoder().CompressFrame(out, static_cast<std::uint8_t>(bits), width, height, false, pixels.data(),
                          colors);
  return out.Bytes();
}

using EncodeFunction = Bytes (*)(const Bytes&, std::int32_t, std::int32_t, std::int32_t,
                                 std::int32_t);
struct NamedEncoder {
  const char* Name;
  EncodeFunction Function;
};
const NamedEncoder kEncoders[] = {{"LZW", &Encode<TLZWEncoder>},
                                  {"reference LZW", &Encode<TReferenceLZWEncoder>},
                                  {"RLE", &Encode<TRLEEncoder>}};

void ExpectRoundTrip(const Bytes& pixels, const Bytes& data) {
  const Decoded d = Decode(Unpack(data), pixels.size());
  EXPECT_EQ(d.Status, LZWStatus::Complete);
  EXPECT_EQ(d.Count, pixels.size());
  EXPECT_TRUE(d.Pixels == pixels) << "pixels differ";
}

TEST(LZWDecoder, EveryEncoderRoundTripsAtEveryCodeSize) {
  std::mt19937 random(2026);
  // 144 x 176 is a page; 600 x 500 restarts the table many times.
  const std::pair<std::int32_t, std::int32_t> sizes[] = {{1, 1}, {7, 3}, {144, 176}, {600, 500}};
  for (const NamedEncoder& encoder : kEncoders)
    for (std::int32_t bits = 2; bits <= 8; ++bits)
      for (const Content content : {Content::Noise, Content::Runs, Content::Page})
        for (const auto& [width, height] : sizes) {
          SCOPED_TRACE(std::string(encoder.Name) + ", bits " + std::to_string(bits) + ", " +
                       std::to_string(width) + "x" + std::to_string(height) + ", content " +
                       std::to_string(static_cast<int>(content)));
          const Bytes pixels = MakePixels(content, width, height, 1 << bits, random);
          ExpectRoundTrip(pixels, encoder.Function(pixels, width, height, bits, 1 << bits));
        }
}

TEST(LZWDecoder, WiderCodeSizesAndLargerTablesRoundTrip) {
  std::mt19937 random(11);
  for (const NamedEncoder& encoder : kEncoders) {
    // Code sizes above 8 (all indices still bytes), and a code size too small for the table
    // whose frame uses only the indices below the clear code.
    for (const auto& [bits, colors, used] : {std::tuple{9, 256, 256}, std::tuple{11, 256, 256},
                                             std::tuple{2, 256, 4}, std::tuple{3, 16, 8}}) {
      SCOPED_TRACE(std::string(encoder.Name) + ", bits " + std::to_string(bits) + ", colours " +
                   std::to_string(colors));
      const Bytes pixels = MakePixels(Content::Runs, 300, 200, used, random);
      ExpectRoundTrip(pixels, encoder.Function(pixels, 300, 200, bits, colors));
    }
  }
}

TEST(LZWDecoder, ACodeSizeTooSmallForTheIndicesEndsAtAnIndexEqualToTheEndCode) {
  // The encoders write an index at or above the clear code as a code of its own: those indices
  // cannot come back, and one equal to the end code ends the data where it stands.
  std::mt19937 random(3);
  for (const NamedEncoder& encoder : kEncoders) {
    SCOPED_TRACE(encoder.Name);
    Bytes pixels = MakePixels(Content::Runs, 50, 40, 4, random);
    pixels[1000] = 5;  // the end code of a code size of 2
    const Bytes data = encoder.Function(pixels, 50, 40, 2, 8);
    const Decoded d = Decode(Unpack(data), pixels.size());
    EXPECT_EQ(d.Status, LZWStatus::EndedEarly);
    EXPECT_EQ(d.Count, 1000u);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + 1000, d.Pixels.begin()));
  }
}

TEST(LZWDecoder, AOneColorRunLongerThanATable) {
  const Bytes pixels(3000 * 3000, 7);
  for (const NamedEncoder& encoder : kEncoders)
    for (const std::int32_t bits : {3, 8}) {
      SCOPED_TRACE(std::string(encoder.Name) + ", bits " + std::to_string(bits));
      ExpectRoundTrip(pixels, encoder.Function(pixels, 3000, 3000, bits, 8));
    }
}

TEST(LZWDecoder, AnyCutOfTheDataDecodesAlike) {
  std::mt19937 random(7);
  Bytes pixels = MakePixels(Content::Page, 144, 176, 256, random);
  const Bytes noise = MakePixels(Content::Noise, 144, 60, 256, random);
  std::copy(noise.begin(), noise.end(), pixels.begin() + 144 * 100);
  for (const NamedEncoder& encoder : kEncoders) {
    SCOPED_TRACE(encoder.Name);
    const ImageData image = Unpack(encoder.Function(pixels, 144, 176, 8, 256));
    for (const std::size_t piece : {1, 2, 3, 7, 8, 9, 255, 4096, 1 << 20}) {
      SCOPED_TRACE(piece);
      const Decoded d = Decode(image, pixels.size(), piece);
      EXPECT_EQ(d.Status, LZWStatus::Complete);
      EXPECT_TRUE(d.Pixels == pixels);
    }
  }
  // Two pieces, cut at every offset of a short stream.
  const Bytes small = MakePixels(Content::Runs, 40, 30, 16, random);
  const ImageData image = Unpack(Encode<TLZWEncoder>(small, 40, 30, 4, 16));
  for (std::size_t cut = 0; cut <= image.Codes.size(); ++cut) {
    SCOPED_TRACE(cut);
    Bytes out(small.size());
    LZWDecoder decoder;
    ASSERT_TRUE(decoder.Start(4, out));
    const std::span<const std::uint8_t> codes(image.Codes);
    decoder.Feed(codes.first(cut));
    decoder.Feed(codes.subspan(cut));
    EXPECT_EQ(decoder.Finish(), LZWStatus::Complete);
    ASSERT_TRUE(out == small);
  }
}

TEST(LZWDecoder, HandMadeStreamsEndAsTheirCodesSay) {
  // Code size 2: clear 4, end 5, strings from 6.
  struct Case {
    const char* Name;
    std::vector<std::uint32_t> Codes;
    std::size_t Pixels;
    LZWStatus Status;
    Bytes Output;  // what is decoded
  };
  const Case cases[] = {
      {"end code before the last pixel", {4, 1, 2, 5}, 4, LZWStatus::EndedEarly, {1, 2}},
      // Codes that fill whole bytes: padding bits would read as one more code.
      {"data runs out", {4, 1, 2, 6, 1}, 7, LZWStatus::EndedEarly, {1, 2, 1, 2, 1}},
      {"no end code", {4, 1, 2, 6}, 4, LZWStatus::Complete, {1, 2, 1, 2}},
      {"no clear code first", {3, 3, 6}, 4, LZWStatus::Complete, {3, 3, 3, 3}},
      {"codes after the end code", {4, 1, 5, 2, 2}, 3, LZWStatus::EndedEarly, {1}},
      {"codes after the last pixel", {4, 1, 2, 6, 15}, 2, LZWStatus::Complete, {1, 2}},
      {"the last string cut short", {4, 1, 2, 6, 6}, 5, LZWStatus::Complete, {1, 2, 1, 2, 1}},
      {"code equal to the next free code", {4, 1, 6, 7}, 6, LZWStatus::Complete, Bytes(6, 1)},
      {"code above the next free code", {4, 1, 2, 1, 9, 1}, 5, LZWStatus::BadCode, {1, 2, 1}},
      {"string code right after a clear", {4, 1, 2, 4, 6}, 4, LZWStatus::BadCode, {1, 2}},
      {"two clears, then one more", {4, 4, 0, 3, 4, 1, 6}, 5, LZWStatus::Complete, {0, 3, 1, 1, 1}},
      {"end code right after a clear", {4, 5}, 1, LZWStatus::EndedEarly, {}},
      {"no pixels", {4, 1}, 0, LZWStatus::Complete, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CodeStream stream(2);
    for (const std::uint32_t code : c.Codes) stream.Put(code);
    for (const std::size_t piece : {1, 255}) {
      const Decoded d = Decode(stream.Image(), c.Pixels, piece);
      EXPECT_EQ(d.Status, c.Status);
      EXPECT_EQ(d.Pixels, c.Output);
    }
  }
}

TEST(LZWDecoder, MinimumCodeSizesOneToElevenAreRead) {
  LZWDecoder decoder;
  Bytes out(4);
  for (const std::int32_t refused : {0, 12, -1, 13}) {
    EXPECT_FALSE(decoder.Start(refused, out)) << refused;
    EXPECT_FALSE(decoder.Feed(Bytes{0x01, 0x02}));
    EXPECT_EQ(decoder.Finish(), LZWStatus::EndedEarly);
    EXPECT_EQ(decoder.Decoded(), 0u);
  }
  // Code size 1: clear 2, end 3, strings from 4; the codes are 3 bits wide from the second
  // code after a clear on, as giflib reads them.
  CodeStream one(1);
  one.Put({2, 1, 0, 4, 5, 6, 0, 3});
  const Bytes expected{1, 0, 1, 0, 0, 1, 1, 0, 0, 0};
  EXPECT_EQ(Decode(one.Image(), 10).Pixels, expected);
  EXPECT_EQ(DecodeWithGiflib(one.Image(), 10, 1), expected);
  // Code size 11: 12-bit codes from the start, clear 2048.
  CodeStream eleven(11);
  eleven.Put({2048, 255, 0, 2050, 2049});
  EXPECT_EQ(Decode(eleven.Image(), 4).Pixels, (Bytes{255, 0, 255, 0}));
  // Index codes that are no byte.
  for (const std::int32_t size : {9, 11}) {
    CodeStream stream(size);
    stream.Put({1u << size, 200, 256, 1});
    const Decoded d = Decode(stream.Image(), 3);
    EXPECT_EQ(d.Status, LZWStatus::BadCode) << size;
    EXPECT_EQ(d.Count, 1u) << size;
  }
}

TEST(LZWDecoder, EveryFrameAndEveryClearStartsFromAnEmptyTable) {
  // A code that a full table would know is bad after Start and after a clear.
  std::mt19937 random(5);
  const Bytes pixels = MakePixels(Content::Noise, 200, 200, 4, random);
  const ImageData full = Unpack(Encode<TLZWEncoder>(pixels, 200, 200, 2, 4));
  LZWDecoder decoder;
  ExpectRoundTrip(pixels, Encode<TLZWEncoder>(pixels, 200, 200, 2, 4));
  ASSERT_EQ(Decode(decoder, full, pixels.size()).Status, LZWStatus::Complete);
  CodeStream stream(2);
  stream.Put({1, 2, 1, 9});
  const Decoded next = Decode(decoder, stream.Image(), 10);
  EXPECT_EQ(next.Status, LZWStatus::BadCode);
  EXPECT_EQ(next.Count, 3u);

  // The same within one stream: many strings, then a clear and a code above the free ones.
  CodeStream cleared(2);
  cleared.Put(1);
  for (std::uint32_t i = 0; i < 1000; ++i) {
    const std::uint32_t next = cleared.NextEntry();
    cleared.Put(next > 6 + i % 5 ? next - 1 - i % 5 : i % 4);
  }
  const std::size_t before = cleared.Pixels();
  cleared.Put({4, 3, 2, 1, 9});
  const Decoded d = Decode(cleared.Image(), before + 10);
  EXPECT_EQ(d.Status, LZWStatus::BadCode);
  EXPECT_EQ(d.Count, before + 3);
}

// Random valid codes: indices, any string code the table holds, the pending one, clears now
// and then or never, so that the table fills and goes on without new entries.
CodeStream RandomCodes(std::int32_t minimumCodeSize, std::size_t codes, std::uint32_t clearEvery,
                       std::mt19937& random) {
  CodeStream stream(minimumCodeSize);
  stream.Put(stream.Clear());
  for (std::size_t i = 0; i < codes; ++i) {
    const std::uint32_t draw = static_cast<std::uint32_t>(random());
    const std::uint32_t next = stream.NextEntry();
    const bool strings = !stream.FirstAfterClear() && next > stream.End() + 1;
    if (clearEvery != 0 && draw % clearEvery == 0) {
      stream.Put(stream.Clear());
    } else if (stream.FirstAfterClear() || draw % 4 == 0 || !strings) {
      stream.Put(draw % stream.Clear());
    } else if (draw % 16 == 1 && next < 4096) {
      stream.Put(next);
    } else {
      // Mostly the recent strings, which are longer, as real data uses them.
      const std::uint32_t first = stream.End() + 1;
      const std::uint32_t span = std::min<std::uint32_t>(next - first, 64);
      stream.Put(draw % 2 == 0 ? next - 1 - (draw >> 8) % span
                               : first + (draw >> 8) % (next - first));
    }
  }
  return stream;
}

TEST(LZWDecoder, RandomCodeStreamsDecodeAsGiflibDecodesThem) {
  std::mt19937 random(4096);
  for (const std::int32_t size : {1, 2, 3, 5, 8})
    for (const std::uint32_t clearEvery : {0u, 700u, 5000u}) {
      SCOPED_TRACE("code size " + std::to_string(size) + ", clear every " +
                   std::to_string(clearEvery));
      const CodeStream stream = RandomCodes(size, 9000, clearEvery, random);
      if (clearEvery == 0) {
        EXPECT_EQ(stream.NextEntry(), 4096u) << "the table never filled";
      }
      // A frame a little short of what the codes give: the last codes are ignored by both.
      const auto width =
          static_cast<std::int32_t>(std::min<std::size_t>(stream.Pixels() / 30, 65535));
      const Bytes expected = DecodeWithGiflib(stream.Image(), width, 30);
      for (const std::size_t piece : {1, 255}) {
        const Decoded d = Decode(stream.Image(), expected.size(), piece);
        EXPECT_EQ(d.Status, LZWStatus::Complete);
        EXPECT_TRUE(d.Pixels == expected);
      }
      // All of it, to the last code.
      const Decoded all = Decode(stream.Image(), stream.Pixels());
      EXPECT_EQ(all.Status, LZWStatus::Complete);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), all.Pixels.begin()));
    }
}

}  // namespace
}  // namespace leafloom

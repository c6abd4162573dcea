// The record reader: every record the writers make comes back as it went in (and as giflib
// reads the same stream), and the faults a file can bring end in a warning or a clear error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gif/stream/RecordReader.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/GifDecode.h"

namespace leafloom {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;

const ColorTriple kGlobal[] = {{255, 255, 255}, {0, 0, 255}, {9, 9, 9}};
const ColorTriple kLocal[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}};
const std::string kNote[] = {"first", std::string(300, 'y')};

// A stream of every kind of record: a screen with a global table, the loop block with
// buffering, a graphic control, a comment, plain text, another application block, an image on
// the global table and an interlaced one with a local table, coded the other way.
struct Sample {
  std::vector<std::uint8_t> first = std::vector<std::uint8_t>(7 * 5);
  std::vector<std::uint8_t> second = std::vector<std::uint8_t>(4 * 11);
  LogicalScreenRecord screen;
  LoopRecord loop;
  GraphicControlRecord control;
  PlainTextRecord text;
  ApplicationRecord application;
  ImageRecord a, b;
  TMemoryStream stream;

  Sample() {
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i % 3);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i % 5);
    screen.Width = 9;
    screen.Height = 12;
    screen.ColorDepth = 7;
    screen.BackgroundIndex = 2;
    screen.PixelAspect = 49;
    screen.GlobalTable = ColorTableRecord{kGlobal, true};
    loop.LoopCount = 7;
    loop.BufferBytes = 0x010203;
    control.Disposal = 3;
    control.UserInput = true;
    control.Transparent = true;
    control.Delay = 250;
    control.TransparentIndex = 2;
    control.ReservedBits = 1;
    text.Grid = PlainTextGrid{1, 2, 3, 4, 5, 6, 7, 8};
    text.Lines = kNote;
    std::memcpy(application.Identity.data(), "LEAFLOOM1.0", 11);
    application.SubBlocks = {2, 'a', 'b', 1, 'c'};
    a.Place = ImagePlacement{1, 2, 7, 5, false, 0};
    a.Indices = first;
    a.IndexBits = 2;
    a.ColorLimit = 3;
    b.Place = ImagePlacement{5, 1, 4, 11, true, 0x08};
    b.LocalTable = ColorTableRecord{kLocal, false};
    b.Indices = second;
    b.IndexBits = 3;
    b.ColorLimit = 5;
    b.Encoder = RunLengthEncoding;
    WriteLogicalScreen(stream, Version89a, screen);
    WriteExtension(stream, loop);
    WriteExtension(stream, control);
    WriteExtension(stream, CommentRecord{kNote});
    WriteExtension(stream, text);
    WriteExtension(stream, application);
    WriteImage(stream, a);
    WriteImage(stream, b);
    WriteTrailer(stream);
    stream.SetPosition(0);
  }
};

TEST(RecordReader, ReadsBackEveryRecordTheWritersMake) {
  Sample sample;
  std::vector<std::string> warnings;
  GIFRecordReader reader(sample.stream, {}, [&](const std::string& w) { warnings.push_back(w); });
  LogicalScreenRecord screen;
  ASSERT_EQ(reader.ReadHead(screen), Version89a);
  EXPECT_EQ(screen.Width, 9);
  EXPECT_EQ(screen.Height, 12);
  EXPECT_EQ(screen.ColorDepth, 7);
  EXPECT_EQ(screen.BackgroundIndex, 2);
  EXPECT_EQ(screen.PixelAspect, 49);
  EXPECT_TRUE(screen.GlobalTable.Sorted);
  ASSERT_EQ(screen.GlobalTable.Entries.size(), 4u);  // padded to a power of two
  EXPECT_EQ(screen.GlobalTable.Entries[1], (ColorTriple{0, 0, 255}));
  EXPECT_EQ(screen.GlobalTable.Entries[3], (ColorTriple{0, 0, 0}));

  std::vector<ExtensionRecord> extensions;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(reader.NextBlock(), GIFBlock::Extension);
    const std::optional<ExtensionRecord> record = reader.ReadExtension();
    ASSERT_TRUE(record.has_value());
    // Lines are borrowed until the next read: compare them now.
    if (const auto* comment = std::get_if<CommentRecord>(&*record)) {
      EXPECT_THAT(comment->Lines,
                  ElementsAre("first", std::string(255, 'y'), std::string(45, 'y')));
    }
    if (const auto* text = std::get_if<PlainTextRecord>(&*record)) {
      EXPECT_EQ(text->Grid.Left, 1);
      EXPECT_EQ(text->Grid.BackgroundIndex, 8);
      EXPECT_THAT(text->Lines, ElementsAre("first", std::string(255, 'y'), std::string(45, 'y')));
    }
    extensions.push_back(*record);
  }
  const auto& loop = std::get<LoopRecord>(extensions[0]);
  EXPECT_EQ(loop.LoopCount, 7);
  EXPECT_EQ(loop.BufferBytes, 0x010203u);
  EXPECT_EQ(loop.Identity, LoopRecord::NetscapeIdentity());
  const auto& control = std::get<GraphicControlRecord>(extensions[1]);
  EXPECT_EQ(control.Disposal, 3);
  EXPECT_TRUE(control.UserInput);
  EXPECT_TRUE(control.Transparent);
  EXPECT_EQ(control.Delay, 250);
  EXPECT_EQ(control.TransparentIndex, 2);
  EXPECT_EQ(control.ReservedBits, 1);
  EXPECT_TRUE(std::holds_alternative<CommentRecord>(extensions[2]));
  EXPECT_TRUE(std::holds_alternative<PlainTextRecord>(extensions[3]));
  const auto& application = std::get<ApplicationRecord>(extensions[4]);
  EXPECT_EQ(std::string(application.Identity.begin(), application.Identity.end()), "LEAFLOOM1.0");
  EXPECT_EQ(application.SubBlocks, (Bytes{2, 'a', 'b', 1, 'c'}));

  LZWDecoder decoder;
  std::vector<std::uint8_t> indices;
  for (const ImageRecord* written : {&sample.a, &sample.b}) {
    ASSERT_EQ(reader.NextBlock(), GIFBlock::Image);
    const ImageRecord image = reader.ReadImageHead();
    EXPECT_EQ(image.Place.Left, written->Place.Left);
    EXPECT_EQ(image.Place.Top, written->Place.Top);
    EXPECT_EQ(image.Place.Width, written->Place.Width);
    EXPECT_EQ(image.Place.Height, written->Place.Height);
    EXPECT_EQ(image.Place.Interlaced, written->Place.Interlaced);
    EXPECT_EQ(image.Place.ReservedBits, written->Place.ReservedBits);
    EXPECT_EQ(image.LocalTable.Entries.size(), written == &sample.b ? 8u : 0u);
    EXPECT_EQ(reader.ReadImageData(image, decoder, indices, 0xEE), LZWStatus::Complete);
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), written->Indices.begin(),
                           written->Indices.end()));
  }
  EXPECT_EQ(reader.NextBlock(), GIFBlock::Trailer);
  EXPECT_EQ(reader.NextBlock(), GIFBlock::EndOfData);
  EXPECT_EQ(reader.Consumed(), static_cast<std::int64_t>(sample.stream.Bytes().size()));
  EXPECT_TRUE(warnings.empty());

  // giflib reads the same stream the same way.
  const testsupport::DecodedGif gif = testsupport::DecodeWithGiflib(sample.stream.Bytes());
  ASSERT_EQ(gif.Frames.size(), 2u);
  EXPECT_EQ(gif.Frames[0].Indices, sample.first);
  EXPECT_EQ(gif.Frames[1].Indices, sample.second);
}

// The bytes of a small stream, to be broken in the cases below.
Bytes SampleBytes() { return Sample().stream.Bytes(); }

// Reads a whole stream the way a walker does and tells what happened: the warnings, the status
// of each image, and the error that ended it.
struct Outcome {
  std::vector<std::string> warnings;
  std::vector<LZWStatus> images;
  std::vector<std::vector<std::uint8_t>> indices;
  std::string error;
  int unknownBytes = 0;
  bool trailer = false;
};

Outcome ReadAll(const Bytes& bytes, ReaderLimits limits = {}) {
  TMemoryStream stream(bytes);
  Outcome out;
  GIFRecordReader reader(stream, limits, [&](const std::string& w) { out.warnings.push_back(w); });
  LZWDecoder decoder;
  try {
    LogicalScreenRecord screen;
    reader.ReadHead(screen);
    for (;;) {
      const GIFBlock block = reader.NextBlock();
      if (block == GIFBlock::Extension) {
        reader.ReadExtension();
      } else if (block == GIFBlock::Image) {
        const ImageRecord image = reader.ReadImageHead();
        std::vector<std::uint8_t> indices;
        out.images.push_back(reader.ReadImageData(image, decoder, indices, 0xEE));
        out.indices.push_back(indices);
      } else if (block == GIFBlock::Unknown) {
        ++out.unknownBytes;
      } else {
        out.trailer = block == GIFBlock::Trailer;
        break;
      }
    }
  } catch (const GIFException& e) {
    out.error = e.what();
  }
  return out;
}

Bytes Head(int width, int height) {
  return {'G',
          'I',
          'F',
          '8',
          '9',
          'a',
          static_cast<std::uint8_t>(width),
          static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(height),
          static_cast<std::uint8_t>(height >> 8),
          0x80,
          0,
          0,
          0,
          0,
          0,
          255,
          255,
          255};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(RecordReader, HeadFaultsAreClearErrors) {
  const Bytes sample = SampleBytes();
  struct Case {
    const char* message;
    Bytes bytes;
  };
  const Case cases[] = {
      {"Premature end of data", Bytes(sample.begin(), sample.begin() + 10)},
      {"Premature end of data", Bytes(sample.begin(), sample.begin() + 20)},  // inside the table
      {"Invalid GIF signature", Concat({{'P', 'N', 'G', '8', '9', 'a'}, Bytes(7, 0)})},
      {"Invalid GIF signature", Concat({{'x', 'x', 'x', 'x', 'x', 'G', 'I', 'F'}, Bytes(12, 0)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ReadAll(c.bytes).error, c.message);
  }

  // What is read all the same: the signature in lower case, four bytes of something else in
  // front of it, and a version of another name.
  for (const Bytes& head :
       {Bytes{'g', 'i', 'f', '8', '7', 'a'}, Bytes{'G', 'I', 'F', '9', '0', 'a'},
        Bytes{1, 2, 3, 4, 'G', 'I', 'F', '8', '9', 'a'}}) {
    TMemoryStream stream(Concat({head, {1, 0, 1, 0, 0, 0, 0}, {0x3B}}));
    GIFRecordReader reader(stream);
    LogicalScreenRecord screen;
    const GIFFormatVersion version = reader.ReadHead(screen);
    EXPECT_EQ(version, head[4] == '7' ? Version87a : Version89a);
    EXPECT_EQ(screen.Width, 1);
    EXPECT_EQ(reader.NextBlock(), GIFBlock::Trailer);
  }
}

TEST(RecordReader, ImageFaultsAreReadPastOrRefused) {
  // A 3 x 2 image on the global table: its data is clear, 1, 0, 1, 0, 1, 0, end.
  const Bytes descriptor = {0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0x00};
  TMemoryStream coded;
  const std::uint8_t pixels[] = {1, 0, 1, 0, 1, 0};
  ImageRecord record;
  record.Place.Width = 3;
  record.Place.Height = 2;
  record.Indices = pixels;
  record.IndexBits = 1;
  record.ColorLimit = 2;
  WriteImageData(coded, record);
  const Bytes data = coded.Bytes();  // code size, one sub-block, terminator

  // Whole: complete, and the trailer is found.
  Outcome whole = ReadAll(Concat({Head(3, 2), descriptor, data, {0x3B}}));
  ASSERT_EQ(whole.images.size(), 1u);
  EXPECT_EQ(whole.images[0], LZWStatus::Complete);
  EXPECT_EQ(whole.indices[0], Bytes(pixels, pixels + 6));
  EXPECT_TRUE(whole.trailer);

  // The data cut inside its sub-block: what is there is decoded, the rest filled, and the end
  // of the stream follows.
  Outcome cut = ReadAll(Concat({Head(3, 2), descriptor, Bytes(data.begin(), data.begin() + 3)}));
  ASSERT_EQ(cut.images.size(), 1u);
  EXPECT_EQ(cut.images[0], LZWStatus::EndedEarly);
  EXPECT_EQ(cut.indices[0].back(), 0xEE);
  EXPECT_FALSE(cut.trailer);
  EXPECT_EQ(cut.error, "");

  // A minimum code size of 12 decodes nothing; the reader goes on behind the data.
  Bytes twelve = data;
  twelve[0] = 12;
  Outcome bad = ReadAll(Concat({Head(3, 2), descriptor, twelve, {0x3B}}));
  ASSERT_EQ(bad.images.size(), 1u);
  EXPECT_EQ(bad.images[0], LZWStatus::BadCode);
  EXPECT_EQ(bad.indices[0], Bytes(6, 0xEE));
  EXPECT_TRUE(bad.trailer);

  // Too many pixels: refused before anything is allocated, naming the size.
  const Bytes huge = {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(ReadAll(Concat({Head(3, 2), huge, data})).error,
            "Image too large: 65535 x 65535 pixels");
  ReaderLimits small;
  small.MostImagePixels = 5;
  EXPECT_EQ(ReadAll(Concat({Head(3, 2), descriptor, data}), small).error,
            "Image too large: 3 x 2 pixels");

  // A local table cut short.
  EXPECT_EQ(
      ReadAll(Concat({Head(3, 2), {0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0x87}, Bytes(100, 1)})).error,
      "Premature end of data");
}

TEST(RecordReader, ExtensionFaultsAreReadPastOrRefused) {
  // An unknown label: read past, with a warning; the image behind it still comes.
  const Bytes image = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 2, 2, 0x44, 0x01, 0};
  Outcome unknown = ReadAll(Concat({Head(1, 1), {0x21, 0x99, 3, 'a', 'b', 'c', 0}, image, {0x3B}}));
  EXPECT_THAT(unknown.warnings, ElementsAre("Unknown extension type"));
  EXPECT_EQ(unknown.images.size(), 1u);
  EXPECT_TRUE(unknown.trailer);

  // A stream that ends inside an extension.
  EXPECT_EQ(ReadAll(Concat({Head(1, 1), {0x21, 0xFE, 5, 'a', 'b'}})).error,
            "Premature end of data");
  EXPECT_EQ(ReadAll(Concat({Head(1, 1), {0x21}})).error, "Premature end of data");

  // Endless comments: the reader keeps no more than its limit, and says so once.
  Bytes endless = Concat({Head(1, 1), {0x21, 0xFE}});
  for (int i = 0; i < 2000; ++i) {
    endless.push_back(255);
    endless.insert(endless.end(), 255, 'z');
  }
  endless.push_back(0);
  endless.push_back(0x3B);
  ReaderLimits limits;
  limits.MostExtensionBytes = 4096;
  Outcome capped = ReadAll(endless, limits);
  EXPECT_THAT(capped.warnings, ElementsAre("Extension block too long: the rest is left out"));
  EXPECT_TRUE(capped.trailer);

  // A byte that starts no block is handed back; bytes after the trailer are not read.
  Outcome stray = ReadAll(Concat({Head(1, 1), {0x00, 0x3B, 0x21, 0x21}}));
  EXPECT_EQ(stray.unknownBytes, 1);
  EXPECT_TRUE(stray.trailer);
}

}  // namespace
}  // namespace leafloom

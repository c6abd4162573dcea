// The stream records: each writer against bytes worked out by hand, a whole stream written from
// records alone as giflib reads it, and the writers' failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gif/stream/Records.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/GifDecode.h"

namespace leafloom {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::StrEq;
using testing::ThrowsMessage;

// Joins the parts in the order given into one buffer.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Copies the characters only, with no terminating zero.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The 12-element array parameter accepts only 11-character literals, and only the 11 characters
// are copied, not the literal's closing NUL.
TGIFAppIdentity Identity(const char (&text)[12]) {
  TGIFAppIdentity identity{};
  std::memcpy(identity.data(), text, 11);
  return identity;
}

const ColorTriple kThree[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
// The 300-character line is longer than one sub-block can hold, so writers that take lines must
// split it.
const std::string kLines[] = {"ab", std::string(300, 'x')};

TEST(Records, EachWriterWritesItsRecordExactly) {
  struct Case {
    const char* name;
    // Each closure captures the records below by reference, so they must outlive the loop that
    // calls the closures.
    std::function<void(TStream&)> write;
    Bytes expected;
  };
  LogicalScreenRecord screen;
  screen.Width = 0x0103;
  screen.Height = 2;
  screen.ColorDepth = 7;
  screen.BackgroundIndex = 1;
  screen.PixelAspect = 49;
  screen.GlobalTable = ColorTableRecord{kThree, false};
  LogicalScreenRecord bare;  // no global table: the size field tells the deepest local one
  bare.Width = 5;
  bare.Height = 6;
  bare.ColorDepth = 3;
  bare.IndexBitsWithoutTable = 4;

  ImageRecord interlaced;
  interlaced.Place.Left = 1;
  interlaced.Place.Top = 2;
  interlaced.Place.Width = 3;
  interlaced.Place.Height = 0x0104;
  interlaced.Place.Interlaced = true;
  interlaced.Place.ReservedBits = 0x18;
  ImageRecord sorted;
  sorted.Place.Width = 1;
  sorted.Place.Height = 1;
  // Only the first two colours are used, marked as sorted, so the descriptor carries both a table
  // and the sort flag.
  sorted.LocalTable = ColorTableRecord{std::span(kThree).first(2), true};

  // One pixel of index 0 with a 2-bit code size: clear (4), 0 and end (5) at 3 bits each.
  const std::uint8_t onePixel[] = {0};
  ImageRecord tiny;
  tiny.Place.Width = 1;
  tiny.Place.Height = 1;
  tiny.LocalTable = ColorTableRecord{std::span(kThree).first(2), false};
  tiny.Indices = onePixel;
  tiny.IndexBits = 1;
  tiny.ColorLimit = 2;

  GraphicControlRecord control;
  control.Disposal = 2;
  control.UserInput = true;
  control.Transparent = true;
  control.Delay = 500;
  control.TransparentIndex = 7;
  control.ReservedBits = 5;
  LoopRecord loop;
  // The high and low bytes differ, so a slip in byte order changes the expected output.
  loop.LoopCount = 0x0203;
  // This record uses an identity other than the default one and sets a buffer size, so the loop
  // writer must emit both the identity and the extra sub-block.
  LoopRecord buffered;
  buffered.Identity = Identity("ANIMEXTS1.0");
  buffered.BufferBytes = 0x01020304;
  ApplicationRecord application;
  application.Identity = Identity("ABCDEFGH123");
  application.SubBlocks = {2, 'x', 'y', 1, 'z'};
  PlainTextRecord text;
  text.Grid.Left = 1;
  text.Grid.Top = 2;
  text.Grid.Width = 3;
  text.Grid.Height = 4;
  text.Grid.CellWidth = 5;
  text.Grid.CellHeight = 6;
  text.Grid.ForegroundIndex = 7;
  text.Grid.BackgroundIndex = 8;
  // Only the short line "ab" is used here. The long line is exercised by the comment case.
  text.Lines = std::span(kLines).first(1);

  // The 300 x's split into a sub-block of 255 and one of 45 (255 + 45 = 300), each led by its
  // length byte.
  Bytes longLine = {255};
  longLine.insert(longLine.end(), 255, 'x');
  longLine.push_back(45);
  longLine.insert(longLine.end(), 45, 'x');

  // In the first case the three-colour table is followed by one zero triple, because the writer
  // pads the table to four entries.
  const Case cases[] = {
      {"screen with a global table", [&](TStream& s) { WriteLogicalScreen(s, Version89a, screen); },
       Concat({Text("GIF89a"),
               {0x03, 0x01, 2, 0, 0xF1, 1, 49},
               {1, 2, 3, 4, 5, 6, 7, 8, 9},
               {0, 0, 0}})},
      {"screen without a table", [&](TStream& s) { WriteLogicalScreen(s, Version87a, bare); },
       Concat({Text("GIF87a"), {5, 0, 6, 0, 0x33, 0, 0}})},
      {"interlaced image without a table",
       [&](TStream& s) { WriteImageDescriptor(s, interlaced); },
       {0x2C, 1, 0, 2, 0, 3, 0, 0x04, 0x01, 0x58}},
      {"image with a sorted table",
       [&](TStream& s) { WriteImageDescriptor(s, sorted); },
       {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0xA0, 1, 2, 3, 4, 5, 6}},
      {"whole image",
       [&](TStream& s) { WriteImage(s, tiny); },
       {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80, 1, 2, 3, 4, 5, 6, 2, 2, 0x44, 0x01, 0}},
      {"graphic control",
       [&](TStream& s) { WriteGraphicControl(s, control); },
       {0x21, 0xF9, 4, 0xAB, 0xF4, 0x01, 7, 0}},
      {"loop", [&](TStream& s) { WriteLoop(s, loop); },
       Concat({{0x21, 0xFF, 11}, Text("NETSCAPE2.0"), {3, 1, 3, 2, 0}})},
      {"loop with buffering", [&](TStream& s) { WriteLoop(s, buffered); },
       Concat({{0x21, 0xFF, 11}, Text("ANIMEXTS1.0"), {3, 1, 0, 0, 5, 2, 4, 3, 2, 1, 0}})},
      {"application", [&](TStream& s) { WriteExtension(s, application); },
       Concat({{0x21, 0xFF, 11}, Text("ABCDEFGH123"), {2, 'x', 'y', 1, 'z', 0}})},
      {"comment", [&](TStream& s) { WriteComment(s, CommentRecord{kLines}); },
       Concat({{0x21, 0xFE, 2, 'a', 'b'}, longLine, {0}})},
      {"plain text",
       [&](TStream& s) { WriteExtension(s, text); },
       {0x21, 0x01, 12, 1, 0, 2, 0, 3, 0, 4, 0, 5, 6, 7, 8, 2, 'a', 'b', 0}},
      {"trailer", [&](TStream& s) { WriteTrailer(s); }, {0x3B}},
  };
  // A fresh stream for each case means the comparison covers that record alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream out;
    c.write(out);
    EXPECT_EQ(out.Bytes(), c.expected);
  }
}

TEST(Records, AStreamOfRecordsAloneIsWhatGiflibReads) {
  // Two frames: the first uses the global table, the second (offset, interlaced) a local one.
  const ColorTriple global[] = {{255, 255, 255}, {0, 0, 255}};
  const ColorTriple local[] = {
      {10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}, {130, 140, 150}};
  std::vector<std::uint8_t> first(4 * 3), second(3 * 9);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i % 2);
  // i % 5 gives only the values 0 to 4, which all fit in the five-entry local table.
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i % 5);

  LogicalScreenRecord screen;
  screen.Width = 6;
  screen.Height = 10;
  screen.ColorDepth = 2;
  screen.GlobalTable = ColorTableRecord{global, false};
  ImageRecord a;
  a.Place.Width = 4;
  a.Place.Height = 3;
  a.Indices = first;
  a.IndexBits = 1;
  a.ColorLimit = 2;
  ImageRecord b;
  b.Place.Left = 3;
  b.Place.Top = 1;
  b.Place.Width = 3;
  b.Place.Height = 9;
  b.Place.Interlaced = true;
  b.LocalTable = ColorTableRecord{local, false};
  b.Indices = second;
  b.IndexBits = 3;
  b.ColorLimit = 5;
  // The second frame is run-length coded, so giflib must also decode this encoder's output inside
  // a stream built from records.
  b.Encoder = RunLengthEncoding;
  LoopRecord loop;
  loop.LoopCount = 3;
  // Both records keep their defaults except for the fields set below. fast adds a disposal method
  // and a transparent index.
  GraphicControlRecord slow, fast;
  slow.Delay = 500;
  fast.Delay = 7;
  fast.Disposal = 2;
  fast.Transparent = true;
  fast.TransparentIndex = 4;
  const std::string note[] = {"made of records"};

  TMemoryStream out;
  // The loop block and the first control come before image a, and the comment and the second
  // control come before image b. The checks below expect each frame to carry what was written
  // ahead of it.
  WriteLogicalScreen(out, Version89a, screen);
  WriteExtension(out, loop);
  WriteExtension(out, slow);
  WriteImage(out, a);
  WriteExtension(out, CommentRecord{note});
  WriteExtension(out, fast);
  WriteImage(out, b);
  WriteTrailer(out);

  const testsupport::DecodedGif gif = testsupport::DecodeWithGiflib(out.Bytes());
  EXPECT_EQ(gif.Version, "89a");
  EXPECT_EQ(gif.ScreenWidth, 6);
  EXPECT_EQ(gif.ScreenHeight, 10);
  EXPECT_EQ(gif.ColorResolution, 3);
  ASSERT_EQ(gif.GlobalColors.size(), 2u);
  EXPECT_EQ(gif.GlobalColors[1], (testsupport::RgbTriple{0, 0, 255}));
  ASSERT_EQ(gif.Frames.size(), 2u);
  EXPECT_TRUE(gif.Frames[0].HasLoop);
  EXPECT_EQ(gif.Frames[0].LoopCount, 3);
  EXPECT_EQ(gif.Frames[0].DelayCs, 500);
  EXPECT_EQ(gif.Frames[0].Indices, first);
  EXPECT_TRUE(gif.Frames[0].LocalColors.empty());
  const testsupport::DecodedFrame& second_ = gif.Frames[1];
  EXPECT_EQ(second_.Left, 3);
  EXPECT_EQ(second_.Top, 1);
  EXPECT_TRUE(second_.Interlaced);
  EXPECT_EQ(second_.Indices, second);
  ASSERT_EQ(second_.LocalColors.size(), 8u);  // padded to a power of two
  EXPECT_EQ(second_.LocalColors[4], (testsupport::RgbTriple{130, 140, 150}));
  EXPECT_EQ(second_.LocalColors[5], (testsupport::RgbTriple{0, 0, 0}));
  EXPECT_EQ(second_.DelayCs, 7);
  EXPECT_EQ(second_.Disposal, 2);
  EXPECT_EQ(second_.TransparentIndex, 4);
  // The codes appear in write order: the comment (0xFE) and then the graphic control (0xF9) that
  // came before the second image.
  EXPECT_EQ(second_.ExtensionCodes, (std::vector<int>{0xFE, 0xF9}));
}

TEST(Records, Failures) {
  TMemoryStream out;
  // The version is checked before anything is written, which is why the stream is still empty
  // afterwards.
  EXPECT_THAT([&] { WriteLogicalScreen(out, NoVersion, LogicalScreenRecord{}); },
              ThrowsMessage<GIFException>(StrEq("Unsupported GIF version")));
  EXPECT_TRUE(out.Bytes().empty());

  // With two colours, index 2 is out of range, so the third pixel makes the encoder fail.
  const std::uint8_t pixels[] = {0, 1, 2, 1};
  ImageRecord image;
  image.Place.Width = 2;
  image.Place.Height = 2;
  image.Indices = pixels;
  image.IndexBits = 1;
  image.ColorLimit = 2;
  // Both encoders must fail with the same message, and neither may leave the zero terminator in
  // the data.
  for (const TEncoderChoice encoder : {LZWEncoding, RunLengthEncoding}) {
    SCOPED_TRACE(encoder);
    image.Encoder = encoder;
    TMemoryStream data;
    EXPECT_THAT([&] { WriteImageData(data, image); },
                ThrowsMessage<GIFException>(StrEq("Color not in color table")));
    EXPECT_NE(data.Bytes().back(), 0) << "no terminator after a failure";
  }

  // A record that claims more pixels than it brings is refused before anything is read.
  const std::uint8_t three[] = {0, 1, 0};
  image.Indices = three;
  TMemoryStream data;
  // The failure type is std::logic_error, not GIFException, so a mismatched record is told apart
  // from bad pixel data.
  EXPECT_THROW(WriteImageData(data, image), std::logic_error);
  EXPECT_TRUE(data.Bytes().empty());
}

}  // namespace
}  // namespace leafloom

// Frames: placing and the growth of the logical screen, the pixel buffer, the descriptor and
// what a frame hands to the encoder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "gif/document/Document.h"
#include "platform/Errors.h"
#include "tests/support/GifBytes.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using testsupport::Written;
using Bytes = std::vector<std::uint8_t>;

// The first frame on an empty document sets the screen to its own size without warning. The third
// placement reaches 20 + 170 = 190 down, past the height of 176, so only the height grows.
// FrameBounds is left, top, right, bottom, hence 110 and 190. Width 65536 does not fit 16 bits.
TEST(SubImage, PlacingGrowsTheLogicalScreenAndWarnsWhenItWasNotEmpty) {
  TGIFDocument doc;
  testsupport::WarningLog warnings(doc);
  TGIFSubImage first(&doc);
  first.PlaceFrame(0, 0, 144, 176);
  EXPECT_EQ(doc.LogicalWidth(), 144);
  EXPECT_EQ(doc.LogicalHeight(), 176);
  EXPECT_TRUE(warnings.Texts.empty());

  TGIFSubImage second(&doc);
  second.PlaceFrame(0, 0, 200, 176);
  EXPECT_EQ(doc.LogicalWidth(), 200);
  EXPECT_EQ(warnings.Texts, (std::vector<std::string>{"Image width too small for contained frames",
                                                      "Image exceeds Logical Screen size"}));
  warnings.Texts.clear();
  second.PlaceFrame(10, 20, 100, 170);
  EXPECT_EQ(doc.LogicalWidth(), 200);
  EXPECT_EQ(doc.LogicalHeight(), 190);
  EXPECT_EQ(warnings.Texts, (std::vector<std::string>{"Image height too small for contained frames",
                                                      "Image exceeds Logical Screen size"}));
  EXPECT_EQ(second.FrameBounds(), (TRect{10, 20, 110, 190}));
  EXPECT_THAT([&] { second.SetFrameWidth(65536); },
              ThrowsMessage<ERangeError>(StrEq("Range check error")));
}

// Pixels live in a width x height buffer, 4 x 2 = 8 bytes, row by row, so RowAt(1)[3] is
// PixelAt(3, 1). Moving keeps the buffer, but a new width replaces it with 3 x 2 = 6 zero bytes.
// ResetFrame drops the size and the buffer but keeps the position.
TEST(SubImage, NewSizeDiscardsPixelsButNewPlaceKeepsThem) {
  TGIFSubImage frame(nullptr);
  EXPECT_TRUE(frame.IsBlank());
  frame.SetFrameWidth(4);
  frame.SetFrameHeight(2);
  ASSERT_EQ(frame.PixelBytes(), 8);
  frame.RowAt(1)[3] = 9;
  frame.SetFrameLeft(5);
  frame.SetFrameTop(6);
  EXPECT_EQ(frame.PixelAt(3, 1), 9);
  frame.SetFrameWidth(3);
  EXPECT_EQ(frame.PixelBytes(), 6);
  EXPECT_EQ(Bytes(frame.Pixels(), frame.Pixels() + 6), Bytes(6, 0));

  frame.ResetFrame();
  EXPECT_TRUE(frame.IsBlank());
  EXPECT_EQ(frame.FrameLeft(), 5);
  EXPECT_EQ(frame.FrameTop(), 6);
  EXPECT_EQ(frame.FrameWidth(), 0);
  EXPECT_EQ(frame.Pixels(), nullptr);
}

// The checks come in order. Coordinates outside a 0 x 0 frame fail first. With height 10 but width
// 0, row 0 is in range yet there is no buffer. With width 3, x runs from 0 to 2 and y from 0 to 9.
TEST(SubImage, PixelAccessOutsideTheFrameFails) {
  TGIFSubImage frame(nullptr);
  EXPECT_THAT([&] { frame.RowAt(0); },
              ThrowsMessage<GIFException>(StrEq("Invalid pixel coordinates")));
  frame.SetFrameHeight(10);
  EXPECT_THAT([&] { frame.RowAt(0); }, ThrowsMessage<GIFException>(StrEq("Image is empty")));
  frame.SetFrameWidth(3);
  EXPECT_THAT([&] { frame.PixelAt(3, 0); },
              ThrowsMessage<GIFException>(StrEq("Invalid pixel coordinates")));
  EXPECT_THAT([&] { frame.PixelAt(-1, 0); },
              ThrowsMessage<GIFException>(StrEq("Invalid pixel coordinates")));
  EXPECT_THAT([&] { frame.PixelAt(0, 10); },
              ThrowsMessage<GIFException>(StrEq("Invalid pixel coordinates")));
  EXPECT_EQ(frame.PixelAt(2, 9), 0);
}

TEST(SubImage, PageFrameWritesItsDescriptorAndFullTable) {
  TGIFDocument doc;
  TGIFSubImage frame(&doc);
  frame.PlaceFrame(0, 0, 144, 176);
  for (int i = 0; i < 256; ++i) frame.LocalTable().AppendColor(static_cast<TColorValue>(i));
  const Bytes bytes = Written(frame);
  ASSERT_GT(bytes.size(), 10u + 768 + 1);
  // The descriptor is 0x2C, left and top 0, width 0x90 = 144 and height 0xB0 = 176 low byte first,
  // then 0x87. That last byte marks a local table of 2^(7+1) = 256 entries, whose 768 bytes
  // follow.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 10),
            (Bytes{0x2C, 0, 0, 0, 0, 0x90, 0, 0xB0, 0, 0x87}));
  EXPECT_EQ(bytes[10 + 3 * 255], 255);
  EXPECT_EQ(bytes[10 + 768], 8);  // minimum code size
  // The data ends with a zero-length block.
  EXPECT_EQ(bytes.back(), 0);
}

TEST(SubImage, SmallTableSetsFlagsCodeSizeAndColorLimit) {
  TGIFDocument doc;
  TGIFSubImage frame(&doc);
  frame.PlaceFrame(0, 0, 2, 1);
  for (int i = 0; i < 3; ++i) frame.LocalTable().AppendColor(static_cast<TColorValue>(i));
  frame.Pixels()[1] = 2;
  Bytes bytes = Written(frame);
  // Three colours are padded to four entries. 0x81 holds the table flag plus size field 1, and
  // code size 2 follows the 12 table bytes.
  EXPECT_EQ(bytes[9], 0x81);
  EXPECT_EQ(Bytes(bytes.begin() + 19, bytes.begin() + 22), (Bytes{0, 0, 0}));  // fourth triple
  EXPECT_EQ(bytes[22], 2);                                                     // code size
  frame.Pixels()[1] = 3;
  // Index 3 lies past the three colours given.
  EXPECT_THAT([&] { Written(frame); },
              ThrowsMessage<GIFException>(StrEq("Color not in color table")));
}

TEST(SubImage, FrameWithoutTableUsesTheLargestTableOfTheDocument) {
  TGIFDocument doc;
  for (int i = 0; i < 16; ++i) doc.GlobalTable().AppendColor(static_cast<TColorValue>(i));
  auto frame = std::make_unique<TGIFSubImage>(&doc);
  frame->PlaceFrame(0, 0, 3, 3);
  frame->SetFrameFlags(0x40 | 0x87);  // interlaced; the table bits go when written
  frame->Pixels()[8] = 15;
  TGIFSubImage* f = frame.get();
  doc.AppendFrame(std::move(frame));
  // f stays valid because the document now owns the frame.
  Bytes bytes = Written(*f);
  EXPECT_EQ(bytes[9], 0x40);
  EXPECT_TRUE(f->Interlaced());
  // No local table follows the 10-byte descriptor, so byte 10 is the code size for the 16-colour
  // global table: 4.
  EXPECT_EQ(bytes[10], 4);
  f->Pixels()[8] = 16;
  EXPECT_THAT([&] { Written(*f); }, ThrowsMessage<GIFException>(StrEq("Color not in color table")));

  // A table of its own clears the interlace bit.
  f->Pixels()[8] = 1;
  f->LocalTable().AppendColor(1);
  f->LocalTable().AppendColor(2);
  // With two local colours the flags become 0x80 (size field 0, two entries), and writing also
  // clears Interlaced().
  bytes = Written(*f);
  EXPECT_EQ(bytes[9], 0x80);
  EXPECT_FALSE(f->Interlaced());
}

TEST(SubImage, BlankFrameWritesOnlyItsExtensions) {
  TGIFSubImage frame(nullptr);
  frame.SetFrameWidth(10);
  auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
  frame.Extensions().AppendExtension(std::move(control));
  // Width 10 with height 0 leaves the frame blank, so no descriptor or data is written. Only the
  // control extension appears: 0x21 0xF9, block size 4, four zero bytes and the terminator.
  EXPECT_EQ(Written(frame), (Bytes{0x21, 0xF9, 4, 0, 0, 0, 0, 0}));
}

TEST(SubImage, RequiredVersion) {
  TGIFDocument doc;
  auto frame = std::make_unique<TGIFSubImage>(&doc);
  frame->PlaceFrame(0, 0, 2, 1);
  frame->LocalTable().AppendColor(0);
  frame->LocalTable().AppendColor(1);
  EXPECT_EQ(frame->RequiredVersion(), Version87a);
  frame->Pixels()[0] = 1;
  frame->Pixels()[1] = 1;
  frame->LocalTable().SortByUse();  // entry 0 unused: reordered and sorted
  // A sorted table makes the frame need 89a. Appending a colour afterwards returns it to 87a, and
  // a comment extension needs 89a.
  EXPECT_EQ(frame->RequiredVersion(), Version89a);
  frame->LocalTable().AppendColor(5);
  EXPECT_EQ(frame->RequiredVersion(), Version87a);
  frame->Extensions().AppendExtension(std::make_unique<TGIFCommentExtension>(frame.get()));
  EXPECT_EQ(frame->RequiredVersion(), Version89a);
}

TEST(SubImage, CopyRoutes) {
  TGIFDocument doc;
  TGIFSubImage frame(&doc);
  frame.PlaceFrame(3, 4, 2, 2);
  frame.LocalTable().AppendColor(0x112233);
  frame.Pixels()[3] = 0;
  // Copying a frame onto itself keeps its pixels.
  frame.CopyFrom(&frame);
  EXPECT_EQ(frame.PixelBytes(), 4);

  TGIFSubImage copy(&doc);
  copy.CopyFrom(&frame);
  EXPECT_EQ(Written(copy), Written(frame));
  EXPECT_EQ(copy.FrameLeft(), 3);

  // Copying from nullptr empties both the pixels and the local table.
  copy.CopyFrom(nullptr);
  EXPECT_TRUE(copy.IsBlank());
  EXPECT_EQ(copy.LocalTable().ColorCount(), 0);

  TGIFLocalColorMap table(nullptr);
  EXPECT_THAT(
      [&] { copy.CopyFrom(&table); },
      ThrowsMessage<EConvertError>(StrEq("Cannot assign a TGIFLocalColorMap to a TGIFSubImage")));
}

TEST(SubImage, DestroyedFrameLeavesTheDocument) {
  TGIFDocument doc;
  for (int i = 0; i < 3; ++i) doc.AppendFrame(std::make_unique<TGIFSubImage>(&doc));
  TGIFSubImage* middle = doc.FrameAt(1);
  TGIFSubImage* last = doc.FrameAt(2);
  // The frame's destructor removes it from the document, so later frames move down one index.
  delete middle;
  ASSERT_EQ(doc.FrameCount(), 2);
  EXPECT_EQ(doc.FrameAt(1), last);
}

}  // namespace
}  // namespace leafloom

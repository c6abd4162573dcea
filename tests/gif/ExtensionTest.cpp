// Extension blocks: exact bytes of every kind, the graphic control settings, and the reader
// that copies extensions through their stream form.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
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

// Joins byte lists end to end, in the order given, to build the expected block bytes from parts.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The eleven identity bytes that a looping block writes after its 0x21 0xFF 0x0B head; the reader
// tests feed them back in.
const Bytes kNetscape = {0x4E, 0x45, 0x54, 0x53, 0x43, 0x41, 0x50, 0x45, 0x32, 0x2E, 0x30};

// The default block is the head, the identity, one 3-byte sub-block led by 1 with a zero loop
// count, then the terminator.
TEST(Extensions, LoopBlockBytes) {
  TGIFSubImage frame(nullptr);
  TGIFAppExtNSLoop loop(&frame);
  EXPECT_EQ(Written(loop), Concat({{0x21, 0xFF, 0x0B}, kNetscape, {0x03, 0x01, 0x00, 0x00, 0x00}}));
  // 0x0102 is written low byte first as 0x02 0x01, and the buffer size 4096 = 0x00001000 adds a
  // 5-byte sub-block led by 2 that holds 00 10 00 00.
  loop.SetLoopCount(0x0102);
  loop.SetBufferBytes(4096);
  EXPECT_EQ(Written(loop),
            Concat({{0x21, 0xFF, 0x0B},
                    kNetscape,
                    {0x03, 0x01, 0x02, 0x01, 0x05, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00}}));
  EXPECT_EQ(loop.RequiredVersion(), Version89a);
}

TEST(Extensions, GraphicControlBytesForPageDelays) {
  // Delays are in hundredths of a second, written low byte first: 5 s is 500 = 0x01F4, 655 s is
  // 65500 = 0xFFDC, and 656 s is 65600, which the uint16_t cast wraps to 64 = 0x40.
  const std::pair<int, Bytes> cases[] = {
      {5, {0xF4, 0x01}}, {1, {0x64, 0x00}}, {655, {0xDC, 0xFF}}, {656, {0x40, 0x00}}};
  for (const auto& [seconds, delay] : cases) {
    SCOPED_TRACE(seconds);
    TGIFSubImage frame(nullptr);
    TGIFGraphicControlExtension control(&frame);
    control.SetFrameDelay(static_cast<std::uint16_t>(seconds * 100));
    // After the head length 4 come a zero flags byte, the delay, a transparent index of 0 and the
    // terminator.
    EXPECT_EQ(Written(control), Concat({{0x21, 0xF9, 0x04, 0x00}, delay, {0x00, 0x00}}));
  }
}

TEST(Extensions, GraphicControlFlags) {
  TGIFSubImage frame(nullptr);
  TGIFGraphicControlExtension control(&frame);
  // Transparency is bit 0 of the flags, and it also shows on the owning frame.
  control.SetTransparencyOn(true);
  EXPECT_TRUE(frame.IsTransparent());
  EXPECT_EQ(control.ControlRecord().Flags, 0x01);
  // Disposal code 2 sits in the bits from 2 upward: 2 << 2 = 8, and with the transparency bit this
  // gives 0x09.
  control.SetDisposalCode(2);
  EXPECT_EQ(control.ControlRecord().Flags, 0x09);
  EXPECT_EQ(control.DisposalCode(), 2);
  // 9 does not fit the disposal field and reads back as 1, its low three bits, so the flags become
  // 0x05.
  control.SetDisposalCode(9);
  EXPECT_EQ(control.DisposalCode(), 1);
  EXPECT_TRUE(control.TransparencyOn());
  EXPECT_FALSE(control.InputExpected());
  // Clearing transparency leaves the disposal bits alone: 1 << 2 = 0x04.
  control.SetTransparencyOn(false);
  EXPECT_FALSE(frame.IsTransparent());
  EXPECT_EQ(control.ControlRecord().Flags, 0x04);
}

TEST(Extensions, TransparentEntryIsCheckedAgainstTheActiveTable) {
  TGIFDocument doc;
  testsupport::WarningLog warnings(doc);
  TGIFSubImage frame(&doc);
  TGIFGraphicControlExtension control(&frame);
  // The frame's local table is still empty here, so no index is refused and no warning is logged.
  control.SetTransparentEntry(255);  // no table: anything goes
  EXPECT_EQ(control.TransparentEntry(), 255);
  EXPECT_TRUE(warnings.Texts.empty());

  // With 216 colours the highest valid index is 215; 255 is refused, the entry falls back to 0,
  // and exactly one warning is logged.
  for (int i = 0; i < 216; ++i) frame.LocalTable().AppendColor(static_cast<TColorValue>(i));
  control.SetTransparentEntry(215);
  EXPECT_EQ(control.TransparentEntry(), 215);
  control.SetTransparentEntry(255);
  EXPECT_EQ(control.TransparentEntry(), 0);
  EXPECT_EQ(warnings.Texts, (std::vector<std::string>{"Invalid color index"}));
}

TEST(Extensions, FirstGraphicControlIsTheFramesControlBlock) {
  TGIFSubImage frame(nullptr);
  // The frame's control block is set as soon as the first control extension is built for it,
  // before either is appended, and building a second does not replace it.
  auto first = std::make_unique<TGIFGraphicControlExtension>(&frame);
  auto second = std::make_unique<TGIFGraphicControlExtension>(&frame);
  EXPECT_EQ(frame.ControlBlock(), first.get());
  first->SetTransparencyOn(true);
  frame.Extensions().AppendExtension(std::move(first));
  frame.Extensions().AppendExtension(std::move(second));

  // Deleting the first extension directly takes it out of the list and clears the frame's control
  // block and transparency; the remaining control extension is not promoted.
  delete frame.Extensions().ExtensionAt(0);  // destroyed on its own: leaves the list too
  EXPECT_EQ(frame.ControlBlock(), nullptr);
  EXPECT_FALSE(frame.IsTransparent());
  EXPECT_EQ(frame.Extensions().ItemCount(), 1);
}

TEST(Extensions, TextSubBlocks) {
  TGIFSubImage frame(nullptr);
  TGIFCommentExtension comment(&frame);
  // Each line is written as its own run of sub-blocks and an empty line adds none, so "ab" gives
  // one 2-byte block and then the terminator.
  comment.TextLines() = {"ab", ""};
  EXPECT_EQ(Written(comment), (Bytes{0x21, 0xFE, 0x02, 0x61, 0x62, 0x00}));

  // 300 characters split into blocks of 255 and 45, and "yz" starts a fresh 2-byte block instead
  // of filling up the 45-byte one.
  comment.TextLines() = {std::string(300, 'x'), "yz"};
  const Bytes bytes = Written(comment);
  ASSERT_EQ(bytes.size(), 2u + 1 + 255 + 1 + 45 + 1 + 2 + 1);
  EXPECT_EQ(bytes[2], 255);
  EXPECT_EQ(bytes[2 + 256], 45);
  EXPECT_EQ(bytes[2 + 256 + 46], 2);
  EXPECT_EQ(bytes.back(), 0);

  TGIFTextExtension text(&frame);
  // The head is a 12-byte grid record: Left comes low byte first as 0x02 0x01 and CellWidth 8 is
  // its ninth byte, followed by the text as a sub-block.
  text.TextGridRecord().Left = 0x0102;
  text.TextGridRecord().CellWidth = 8;
  text.TextLines() = {"hi"};
  EXPECT_EQ(Written(text), (Bytes{0x21, 0x01, 0x0C, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0x02,
                                  'h', 'i', 0x00}));

  TGIFUnknownAppExtension app(&frame);
  // An unregistered identity is written as given, then each data block with its length byte, then
  // the terminator.
  TGIFAppIdentity identity{};
  std::memcpy(identity.data(), "LEAFLOOM1.0", 11);
  app.SetAppIdentity(identity);
  app.DataBlocks().push_back(std::make_unique<TGIFBlock>(2));
  app.DataBlocks().back()->BlockBytes = {7, 8};
  EXPECT_EQ(Written(app), (Bytes{0x21, 0xFF, 0x0B, 'L', 'E', 'A', 'F', 'L', 'O', 'O', 'M', '1', '.',
                                 '0', 2, 7, 8, 0}));

  // A bare application block has no data of its own to write: its head goes out, then it fails.
  TGIFApplicationExtension bare(&frame);
  bare.SetAppIdentity(identity);
  TMemoryStream out;
  EXPECT_THAT([&] { bare.SaveToStream(out); },
              ThrowsMessage<std::exception>(StrEq("Abstract Error")));
  // The 14 bytes are introducer, label, the length byte 11 and the eleven identity bytes.
  EXPECT_EQ(out.Bytes().size(), 14u);
}

// Builds one extension of each kind on a frame with a 2-colour local table, so the copy can be
// compared byte for byte.
TEST(Extensions, FrameCopyCarriesEveryKindThroughItsStreamForm) {
  TGIFDocument doc;
  TGIFSubImage source(&doc);
  source.PlaceFrame(0, 0, 2, 1);
  source.LocalTable().AppendColor(0);
  source.LocalTable().AppendColor(0xFFFFFF);
  auto loop = std::make_unique<TGIFAppExtNSLoop>(&source);
  loop->SetLoopCount(3);
  loop->SetBufferBytes(70000);
  source.Extensions().AppendExtension(std::move(loop));
  auto control = std::make_unique<TGIFGraphicControlExtension>(&source);
  control->SetTransparencyOn(true);
  control->SetTransparentEntry(1);
  control->SetFrameDelay(250);
  source.Extensions().AppendExtension(std::move(control));
  auto comment = std::make_unique<TGIFCommentExtension>(&source);
  comment->TextLines() = {"first", "second"};
  source.Extensions().AppendExtension(std::move(comment));
  auto text = std::make_unique<TGIFTextExtension>(&source);
  text->TextGridRecord().Width = 40;
  text->TextLines() = {"grid"};
  source.Extensions().AppendExtension(std::move(text));
  auto app = std::make_unique<TGIFUnknownAppExtension>(&source);
  TGIFAppIdentity identity{};
  std::memcpy(identity.data(), "XMP DataXMP", 11);
  app->SetAppIdentity(identity);
  app->DataBlocks().push_back(std::make_unique<TGIFBlock>(3));
  source.Extensions().AppendExtension(std::move(app));

  TGIFSubImage copy(&doc);
  // The copy must write the same bytes, keep each extension's class and order, point its control
  // block at its own extension at index 1, and own every copied extension.
  copy.CopyFrom(&source);
  EXPECT_EQ(Written(copy), Written(source));
  ASSERT_EQ(copy.Extensions().ItemCount(), 5);
  EXPECT_EQ(copy.Extensions().ExtensionAt(0)->ClassName(), "TGIFAppExtNSLoop");
  EXPECT_EQ(copy.Extensions().ExtensionAt(4)->ClassName(), "TGIFUnknownAppExtension");
  EXPECT_EQ(copy.ControlBlock(), copy.Extensions().ExtensionAt(1));
  EXPECT_TRUE(copy.IsTransparent());
  EXPECT_EQ(copy.Extensions().ExtensionAt(1)->OwnerFrame(), &copy);
}

// Reads extension blocks into a fresh frame.
std::vector<std::string> ReadBlocks(const Bytes& bytes, TGIFSubImage& frame,
                                    std::int64_t* end = nullptr) {
  // Loads the frame's extension list straight from the bytes; if end is given it receives the
  // stream position afterwards, which shows the byte the reader stopped before.
  TMemoryStream in(bytes);
  frame.Extensions().LoadFromStream(in);
  if (end != nullptr) *end = in.Position();
  std::vector<std::string> names;
  for (int i = 0; i < frame.Extensions().ItemCount(); ++i)
    names.push_back(frame.Extensions().ExtensionAt(i)->ClassName());
  return names;
}

TEST(ExtensionReader, StopsAtTheImageAndLeavesItsByte) {
  TGIFSubImage frame(nullptr);
  std::int64_t end = 0;
  // The first block carries a different identity but still reads as the looping class, taking loop
  // count 5 from its sub-block.
  const Bytes bytes = Concat(
      {{0x21, 0xFF, 0x0B, 'A', 'N', 'I', 'M', 'E', 'X', 'T', 'S', '1', '.', '0', 3, 1, 5, 0, 0},
       {0x21, 0xF9, 4, 0, 0, 0, 0, 0},
       {0x2C, 1, 2}});
  EXPECT_EQ(ReadBlocks(bytes, frame, &end),
            (std::vector<std::string>{"TGIFAppExtNSLoop", "TGIFGraphicControlExtension"}));
  // The image separator 0x2C and the two bytes after it stay unread, so the caller can go on to
  // read the image from there.
  EXPECT_EQ(end, static_cast<std::int64_t>(bytes.size()) - 3);
  EXPECT_EQ(static_cast<TGIFAppExtNSLoop*>(frame.Extensions().ExtensionAt(0))->LoopCount(), 5);
}

TEST(ExtensionReader, ShortGraphicControlWarnsAndKeepsWhatItHas) {
  TGIFDocument doc;
  testsupport::WarningLog warnings(doc);
  TGIFSubImage frame(&doc);
  std::int64_t end = 0;
  // The control head claims only 2 bytes, flags 0x05 and a delay low byte 0x0A, then the
  // terminator; the reader warns, keeps both, and stops before 0x2C at offset 6.
  EXPECT_EQ(ReadBlocks({0x21, 0xF9, 2, 0x05, 0x0A, 0, 0x2C}, frame, &end),
            (std::vector<std::string>{"TGIFGraphicControlExtension"}));
  EXPECT_EQ(end, 6);
  EXPECT_EQ(warnings.Texts, (std::vector<std::string>{"Premature end of data"}));
  ASSERT_EQ(frame.ControlBlock(), frame.Extensions().ExtensionAt(0));
  EXPECT_TRUE(frame.IsTransparent());
  // Flags 0x05 are transparency (bit 0) plus disposal 1 (1 << 2), and the delay is 10.
  EXPECT_EQ(frame.ControlBlock()->DisposalCode(), 1);
  EXPECT_EQ(frame.ControlBlock()->FrameDelay(), 10);
}

// An identity registered for the looping class, as a caller would, once per process.
void RegisterLoopIdentity() {
  // The static local's initialiser runs only on the first call, so tests that both call this
  // register the identity once.
  static const bool once = [] {
    TGIFAppIdentity identity{};
    std::memcpy(identity.data(), "LFLOOPTEST1", 11);
    TGIFExtensionRegistry::RegisterIdentifier(identity, &TGIFAppExtNSLoop::Class);
    return true;
  }();
  (void)once;
}

// The head's length and the identity registry pick the class of an application block.
TEST(ExtensionReader, ApplicationBlockClasses) {
  RegisterLoopIdentity();
  struct Case {
    const char* name;
    Bytes bytes;
    const char* className;
    int loopCount;  // -1: not a looping block
  };
  // In the 10-byte case Bytes('1', 0) is 49 zero bytes, the body of the sub-block whose length
  // byte is '1' (0x31); in the registered case a 2-byte sub-block led by 0 comes before the
  // looping data 3, 1, 6, 0.
  const Case cases[] = {
      {"looping", Concat({{0x21, 0xFF, 11}, kNetscape, {3, 1, 4, 0, 0}}), "TGIFAppExtNSLoop", 4},
      {"other",
       {0x21, 0xFF, 11, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P', 1, 9, 0},
       "TGIFUnknownAppExtension",
       -1},
      // The eleventh byte, the next sub-block's length ('1'), completes the registered identity;
      // a 10-byte head still reads as a block of another kind.
      {"10-byte head",
       Concat({{0x21, 0xFF, 10, 'L', 'F', 'L', 'O', 'O', 'P', 'T', 'E', 'S', 'T', '1'},
               Bytes('1', 0),
               {0}}),
       "TGIFUnknownAppExtension", -1},
      {"registered",
       {0x21, 0xFF, 11,  'L', 'F', 'L', 'O', 'O', 'P', 'T', 'E',
        'S',  'T',  '1', 2,   0,   9,   3,   1,   6,   0,   0},
       "TGIFAppExtNSLoop",
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFSubImage frame(nullptr);
    std::int64_t end = 0;
    // Every case must read as exactly one block of the expected class and consume the whole input,
    // terminator included.
    EXPECT_EQ(ReadBlocks(c.bytes, frame, &end), (std::vector<std::string>{c.className}));
    EXPECT_EQ(end, static_cast<std::int64_t>(c.bytes.size()));
    if (c.loopCount >= 0) {
      EXPECT_EQ(static_cast<TGIFAppExtNSLoop*>(frame.Extensions().ExtensionAt(0))->LoopCount(),
                c.loopCount);
    }
  }

  // A block of another kind: its data is kept as it stood.
  TGIFSubImage frame(nullptr);
  // The block read from cases[1] is written back and must match its input byte for byte.
  ReadBlocks(cases[1].bytes, frame);
  EXPECT_EQ(Written(*frame.Extensions().ExtensionAt(0)), cases[1].bytes);
}

TEST(ExtensionReader, Failures) {
  RegisterLoopIdentity();
  struct Case {
    const char* message;
    Bytes bytes;
  };
  // Inputs in order: the unknown label 0x77, an application head of 5 bytes, a looping sub-block
  // of length 2, a comment declaring 5 bytes with only 2 present, a 12-byte head, and a registered
  // identity whose 2-byte sub-block starts with 1.
  const Case cases[] = {
      {"Unknown extension type", {0x21, 0x77, 0}},
      {"Unsupported Application Extension block size", {0x21, 0xFF, 5, 1, 2, 3, 4, 5, 0}},
      {"Invalid GIF data", Concat({{0x21, 0xFF, 0x0B}, kNetscape, {2, 1, 0, 0}})},
      {"Premature end of data", {0x21, 0xFE, 5, 'a', 'b'}},
      {"Abstract Error", Concat({{0x21, 0xFF, 12}, kNetscape, {0, 0}})},
      {"Invalid GIF data",
       {0x21, 0xFF, 11, 'L', 'F', 'L', 'O', 'O', 'P', 'T', 'E', 'S', 'T', '1', 2, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TGIFSubImage frame(nullptr);
    EXPECT_THAT([&] { ReadBlocks(c.bytes, frame); },
                ThrowsMessage<std::exception>(StrEq(c.message)));
    // A failed read keeps none of the blocks it started.
    EXPECT_EQ(frame.Extensions().ItemCount(), 0);
  }
}

TEST(ExtensionReader, StrayByteEndsTheBlocksWithAWarning) {
  TGIFDocument doc;
  testsupport::WarningLog warnings(doc);
  TGIFSubImage frame(&doc);
  std::int64_t end = 0;
  // After a whole comment block, 0x99 is not an introducer, so the reader warns and stops at
  // offset 5, just before that byte.
  EXPECT_EQ(ReadBlocks({0x21, 0xFE, 1, 'a', 0, 0x99, 0x21}, frame, &end),
            (std::vector<std::string>{"TGIFCommentExtension"}));
  EXPECT_EQ(end, 5);
  EXPECT_EQ(warnings.Texts, (std::vector<std::string>{"Invalid extension introducer"}));

  TGIFCommentExtension comment(&frame);
  TMemoryStream wrong(Bytes{0x21, 0xF9, 4, 0, 0, 0, 0, 0});
  // A comment instance given a graphic control label throws instead of reading the block as a
  // comment.
  EXPECT_THAT([&] { comment.LoadFromStream(wrong); },
              ThrowsMessage<GIFException>(
                  StrEq("Internal error: Extension Instance does not match Extension Label")));
  // Byte 0x22 in place of the introducer is rejected before the label is looked at.
  TMemoryStream noIntroducer(Bytes{0x22, 0xFE, 0});
  EXPECT_THAT([&] { comment.LoadFromStream(noIntroducer); },
              ThrowsMessage<GIFException>(StrEq("Invalid extension introducer")));
}

}  // namespace
}  // namespace leafloom

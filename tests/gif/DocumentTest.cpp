// The document as a whole: the header and trailer it writes, its version and screen flags,
// its frame list, progress and file output, and the stream of a converted book.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "gif/document/Document.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "tests/support/GifBytes.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using Bytes = std::vector<std::uint8_t>;

// Adds a frame at the origin; localColors above zero gives it a grey local table, otherwise it
// uses the global table.
TGIFSubImage* AddFrame(TGIFDocument& doc, int width, int height, int localColors) {
  auto frame = std::make_unique<TGIFSubImage>(&doc);
  frame->PlaceFrame(0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
  for (int i = 0; i < localColors; ++i)
    frame->LocalTable().AppendColor(static_cast<TColorValue>(i * 0x010101));
  TGIFSubImage* raw = frame.get();
  doc.AppendFrame(std::move(frame));
  return raw;
}

// Saves the whole document to memory and returns its bytes.
Bytes Saved(TGIFDocument& doc) {
  TMemoryStream out;
  doc.SaveToStream(out);
  return out.Bytes();
}

TEST(GIFHeader, ScreenFlagsFollowTheColorTables) {
  struct Case {
    const char* name;
    int global;
    std::vector<int> locals;
    std::uint8_t flags;
  };
  // Byte 10 follows the tables: 0x80 is set only with a global table, the colour-resolution field
  // takes the largest table anywhere and the size field the global table, or the largest local one
  // when there is none. 0x91 is three global colours padded to 4 with both fields 1; 0xF1 adds a
  // 256-entry local table to that; with no table at all the default 0x77 stays.
  const Case cases[] = {
      {"no table anywhere", 0, {0}, 0x77},
      {"256-entry local tables", 0, {256, 256}, 0x77},
      {"2-entry local tables", 0, {2, 2}, 0x00},
      {"3-entry global table", 3, {0}, 0x91},
      {"3-entry global beside a 256-entry local", 3, {256}, 0xF1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFDocument doc;
    for (int i = 0; i < c.global; ++i)
      doc.GlobalTable().AppendColor(static_cast<TColorValue>(0x30201 * (i + 1)));
    for (int n : c.locals) AddFrame(doc, 1, 1, n);
    const Bytes bytes = Saved(doc);
    // The 13 bytes of signature and screen descriptor come first, so a global table starts at byte
    // 13.
    ASSERT_GT(bytes.size(), 13u);
    EXPECT_EQ(bytes[10], c.flags);
    if (c.global > 0) {
      // Three entries plus one black padding entry fill bytes 13 to 24, and the image separator
      // follows.
      EXPECT_EQ(Bytes(bytes.begin() + 13, bytes.begin() + 25),
                (Bytes{1, 2, 3, 2, 4, 6, 3, 6, 9, 0, 0, 0}));
      EXPECT_EQ(bytes[25], 0x2C);
    } else {
      EXPECT_EQ(bytes[13], 0x2C);
    }
    // The stream ends in exactly one trailer byte.
    EXPECT_EQ(bytes.back(), 0x3B);
    EXPECT_NE(bytes[bytes.size() - 2], 0x3B);
    // Every case must still decode with giflib.
    EXPECT_NO_THROW(testsupport::DecodeWithGiflib(bytes));
  }
}

TEST(GIFHeader, OnlyFramesDecideTheVersion) {
  TGIFDocument doc;
  TGIFSubImage* frame = AddFrame(doc, 2, 1, 2);
  doc.GlobalTable().AppendColor(1);
  doc.GlobalTable().AppendColor(2);
  doc.DocumentHeader().ScreenDescriptor().PixelAspect = 49;
  // Without extensions the version is 87a, even though the pixel aspect byte is not zero.
  const Bytes plain = Saved(doc);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 6), "GIF87a");
  // One comment extension on a frame is enough to raise it to 89a.
  frame->Extensions().AppendExtension(std::make_unique<TGIFCommentExtension>(frame));
  const Bytes bytes = Saved(doc);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  // Byte 12 of the screen descriptor is the aspect, written as set.
  EXPECT_EQ(bytes[12], 49);
}

TEST(GIFHeader, DocumentWithoutFramesWritesNothing) {
  TGIFDocument doc;
  std::vector<std::pair<int, int>> progress;
  doc.OnProgress = [&](const TPersistent*, TProgressStage stage, std::uint8_t percent, bool,
                       const TRect&, const std::string& message) {
    EXPECT_EQ(message, "Saving...");
    progress.emplace_back(stage, percent);
  };
  TMemoryStream out;
  // A document with no frames has no version, so the save throws before writing a byte.
  EXPECT_THAT([&] { doc.SaveToStream(out); },
              ThrowsMessage<GIFException>(StrEq("Unsupported GIF version")));
  EXPECT_TRUE(out.Bytes().empty());
  // Progress still opens and closes, each at 0 percent, although the save fails.
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{psStarting, 0}, {psEnding, 0}}));
}

TEST(GIFHeader, ReaderSideAcceptsLeadingJunkAndLowerCase) {
  TGIFDocument doc;
  TGIFHeader& header = doc.DocumentHeader();
  // Four junk bytes precede the signature; the screen is 5 x 6 with a two-entry global table and
  // background index 1.
  TMemoryStream junk(Bytes{'x', 'x', 'x',  'x', 'G', 'I', 'F', '8', '9', 'a', 5, 0,
                           6,   0,   0x80, 1,   2,   9,   9,   9,   8,   8,   8});
  header.LoadFromStream(junk);
  EXPECT_EQ(header.ScreenDescriptor().LogicalWidth, 5);
  EXPECT_EQ(header.GlobalTable().ColorCount(), 2);
  // The backdrop colour is that of entry 1, the bytes 8, 8, 8.
  EXPECT_EQ(header.BackdropColor(), 0x080808u);

  // A lower-case signature is accepted; flags 0 mean no global table, which also clears the two
  // entries read before.
  TMemoryStream lower(Bytes{'g', 'i', 'f', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0});
  header.LoadFromStream(lower);
  EXPECT_EQ(header.GlobalTable().ColorCount(), 0);

  TMemoryStream wrong(Bytes{'P', 'N', 'G', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0});
  EXPECT_THAT([&] { header.LoadFromStream(wrong); },
              ThrowsMessage<GIFException>(StrEq("Invalid GIF signature")));
  // Three bytes end inside the signature.
  TMemoryStream shortStream(Bytes{'G', 'I', 'F'});
  EXPECT_THAT([&] { header.LoadFromStream(shortStream); },
              ThrowsMessage<GIFException>(StrEq("Premature end of data")));

  testsupport::WarningLog warnings(doc);
  TGIFTrailer trailer(&doc);
  // An empty stream passes silently, as does 0x3B; only another byte warns.
  TMemoryStream good(Bytes{0x3B}), bad(Bytes{0x00}), none;
  trailer.LoadFromStream(good);
  trailer.LoadFromStream(none);
  EXPECT_TRUE(warnings.Texts.empty());
  trailer.LoadFromStream(bad);
  EXPECT_EQ(warnings.Texts, (std::vector<std::string>{"Invalid Image trailer"}));
}

TEST(GIFHeader, CopiesFromHeadersAndColorTables) {
  TGIFDocument a, b;
  a.GlobalTable().AppendColor(7);
  a.DocumentHeader().ScreenDescriptor().BackdropIndex = 3;
  // Copying a header brings its global table and backdrop index.
  b.DocumentHeader().CopyFrom(&a.DocumentHeader());
  EXPECT_EQ(b.GlobalTable().ColorCount(), 1);
  EXPECT_EQ(b.DocumentHeader().ScreenDescriptor().BackdropIndex, 3);
  // Copying from a colour table takes its colours but sets the backdrop index back to 0.
  b.DocumentHeader().CopyFrom(&a.GlobalTable());
  EXPECT_EQ(b.DocumentHeader().ScreenDescriptor().BackdropIndex, 0);
  EXPECT_EQ(b.GlobalTable().ColorAt(0), 7u);
  EXPECT_THAT([&] { b.DocumentHeader().CopyFrom(&a); },
              ThrowsMessage<EConvertError>(StrEq("Cannot assign a TGIFDocument to a TGIFHeader")));
}

TEST(GIFDocument, NewDocumentAndReset) {
  TGIFDocument doc;
  EXPECT_TRUE(doc.IsEmpty());
  EXPECT_EQ(doc.Width(), 0);
  EXPECT_EQ(doc.Height(), 0);
  EXPECT_EQ(doc.ClassName(), "TGIFDocument");
  EXPECT_EQ(doc.DocumentVersion(), NoVersion);
  EXPECT_EQ(doc.DocumentHeader().ScreenDescriptor().ScreenFlags, 0x77);
  EXPECT_EQ(doc.DisplayFlags, 0x060F);
  EXPECT_EQ(doc.Settings.ReductionChoice, WebCubePalette);
  EXPECT_EQ(doc.Settings.QuantizerBits, 8);
  EXPECT_EQ(doc.Settings.EncoderChoice, LZWEncoding);
  EXPECT_EQ(doc.Settings.DitherChoice, NoDiffusion);

  AddFrame(doc, 144, 176, 2);
  doc.GlobalTable().AppendColor(1);
  doc.DocumentHeader().ScreenDescriptor().BackdropIndex = 4;
  doc.DocumentHeader().ScreenDescriptor().PixelAspect = 9;
  EXPECT_EQ(doc.Width(), 144);
  // Reset clears frames, size and global table and returns the screen flags to 0x77, while the
  // backdrop index and pixel aspect stay as set.
  doc.ResetDocument();
  EXPECT_TRUE(doc.IsEmpty());
  EXPECT_EQ(doc.Width(), 0);
  EXPECT_EQ(doc.Height(), 0);
  EXPECT_EQ(doc.GlobalTable().ColorCount(), 0);
  EXPECT_EQ(doc.DocumentHeader().ScreenDescriptor().BackdropIndex, 4);
  EXPECT_EQ(doc.DocumentHeader().ScreenDescriptor().PixelAspect, 9);
  EXPECT_EQ(doc.DocumentHeader().ScreenDescriptor().ScreenFlags, 0x77);
}

TEST(GIFDocument, AppendFrameAndTheLogicalSize) {
  TGIFDocument doc;
  int changes = 0;
  doc.OnChange = [&](TGIFDocument&) { ++changes; };
  AddFrame(doc, 144, 176, 2);
  TGIFSubImage* second = AddFrame(doc, 144, 176, 2);
  EXPECT_EQ(doc.FrameAt(1), second);
  EXPECT_EQ(doc.Width(), 144);
  // At least one change notification per appended frame; the exact count is left open.
  EXPECT_GE(changes, 2);
  EXPECT_TRUE(doc.WasModified());

  TGIFList plain(nullptr);
  // A plain list is not a frame, so it is rejected and the count stays at two.
  EXPECT_THAT([&] { doc.AppendFrame(&plain); },
              ThrowsMessage<GIFException>(StrEq("Object type not supported for operation")));
  EXPECT_EQ(doc.FrameCount(), 2);

  // The screen cannot shrink below its frames of 144 x 176, so 100 and 175 are refused; 65536
  // exceeds 16 bits and fails a range check, and the width stays 144.
  EXPECT_THAT([&] { doc.SetLogicalWidth(100); },
              ThrowsMessage<GIFException>(StrEq("Image width too small for contained frames")));
  EXPECT_THAT([&] { doc.SetLogicalHeight(175); },
              ThrowsMessage<GIFException>(StrEq("Image height too small for contained frames")));
  EXPECT_THAT([&] { doc.SetLogicalWidth(65536); },
              ThrowsMessage<ERangeError>(StrEq("Range check error")));
  EXPECT_EQ(doc.Width(), 144);
  // Growing past the frames is allowed.
  doc.SetLogicalWidth(300);
  EXPECT_EQ(doc.Width(), 300);

  // A frame of another document changes hands with its extensions.
  TGIFDocument other;
  TGIFSubImage* moved = AddFrame(other, 5, 5, 2);
  moved->Extensions().AppendExtension(std::make_unique<TGIFCommentExtension>(moved));
  // Appending a frame owned by another document moves it: it lands at index 2, leaves the other
  // document, and it and its extensions report the new owner.
  EXPECT_EQ(doc.AppendFrame(moved), 2);
  EXPECT_EQ(other.FrameCount(), 0);
  EXPECT_EQ(moved->OwnerDocument(), &doc);
  EXPECT_EQ(moved->Extensions().ExtensionAt(0)->OwnerDocument(), &doc);
}

TEST(GIFDocument, AppendingRastersImportsThemAsFrames) {
  TGIFDocument doc;
  testsupport::WarningLog warnings(doc);
  TBitmap page(144, 176);
  // A bitmap is imported as a new frame and its index returned; the first sets the screen to 144 x
  // 176.
  EXPECT_EQ(doc.AppendFrame(page), 0);
  EXPECT_EQ(doc.AppendFrame(page), 1);
  EXPECT_EQ(doc.Width(), 144);
  EXPECT_EQ(doc.Height(), 176);
  EXPECT_TRUE(warnings.Texts.empty());
  TBitmap wide(200, 100);
  // The wider bitmap grows the screen to 200 while the height stays 176, and the import logs two
  // warnings in this order.
  EXPECT_EQ(doc.AppendFrame(wide), 2);
  EXPECT_EQ(doc.Width(), 200);
  EXPECT_EQ(doc.Height(), 176);
  EXPECT_EQ(warnings.Texts, (std::vector<std::string>{"Image width too small for contained frames",
                                                      "Image exceeds Logical Screen size"}));

  // An import that fails leaves the frames as they were.
  doc.Settings.ReductionChoice =
      KeepTrueColor;  // true colour is taken as it is: more than 256 colours cannot fit
  TBitmap colourful(300, 1, TPixelFormat::Bits24);
  std::uint8_t* row = colourful.ScanLine(0);
  for (int x = 0; x < 300; ++x) {
    // The first two bytes of each pixel hold x and x >> 8, so all 300 pixels differ, more than a
    // 256-entry table holds.
    row[3 * x] = static_cast<std::uint8_t>(x);
    row[3 * x + 1] = static_cast<std::uint8_t>(x >> 8);
    row[3 * x + 2] = 7;
  }
  EXPECT_THAT([&] { doc.AppendFrame(colourful); },
              ThrowsMessage<GIFException>(StrEq("Color table overflow")));
  // The failed import adds no frame.
  EXPECT_EQ(doc.FrameCount(), 3);
  EXPECT_EQ(doc.Width(), 300);  // the screen had already grown to the new frame
}

TEST(GIFDocument, SaveReportsProgressPerFrame) {
  TGIFDocument doc;
  for (int i = 0; i < 3; ++i) AddFrame(doc, 2, 2, 2);
  struct Report {
    const TPersistent* sender;
    int stage, percent;
    bool redraw;
  };
  std::vector<Report> reports;
  doc.OnProgress = [&](const TPersistent* sender, TProgressStage stage, std::uint8_t percent,
                       bool redraw, const TRect& rect, const std::string& message) {
    EXPECT_EQ(message, "Saving...");
    EXPECT_EQ(rect, TRect{});
    reports.push_back({sender, stage, percent, redraw});
  };
  // Run for its progress reports; the bytes are not needed.
  Saved(doc);
  ASSERT_EQ(reports.size(), 5u);
  // With three frames the running reports are 100 × k / 3 rounded, 33, 67 and 100, between a
  // starting and an ending report.
  const int percents[] = {0, 33, 67, 100, 100};
  const int stages[] = {psStarting, psRunning, psRunning, psRunning, psEnding};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(reports[i].percent, percents[i]) << i;
    EXPECT_EQ(reports[i].stage, stages[i]) << i;
    EXPECT_EQ(reports[i].redraw, i == 4) << i;
    // The document sends the first and last reports and its frame list those in between; only the
    // last asks for a redraw.
    EXPECT_EQ(reports[i].sender,
              i == 0 || i == 4 ? static_cast<const TPersistent*>(&doc) : &doc.Frames());
  }
}

TEST(GIFDocument, WriteToFileLeavesNoPartialFile) {
  testsupport::TempDir dir;
  const std::string path = dir.File("book.gif");
  TGIFDocument doc;
  TGIFSubImage* frame = AddFrame(doc, 4, 4, 2);
  // The written file matches what SaveToStream produces.
  doc.WriteToFile(path);
  const Bytes good = testsupport::ReadFileBytes(path);
  EXPECT_EQ(good, Saved(doc));

  frame->Pixels()[5] = 7;  // not in the table: the save fails halfway
  EXPECT_THAT([&] { doc.WriteToFile(path); },
              ThrowsMessage<GIFException>(StrEq("Color not in color table")));
  // The failed write leaves the earlier file unchanged and no other file in the directory.
  EXPECT_EQ(testsupport::ReadFileBytes(path), good);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"book.gif"}));

  const std::string missing = dir.File("missing/book.gif");
  // A missing directory fails with EFCreateError naming the path and the system's reason.
  EXPECT_THAT([&] { doc.WriteToFile(missing); },
              ThrowsMessage<EFCreateError>(
                  StrEq("Cannot create file \"" + missing + "\". No such file or directory")));
}

TEST(GIFDocument, FailingStreamSurfacesAsWriteError) {
  TGIFDocument doc;
  // A 256-entry local table and 4096 pixels spread over all indices by i * 31, so the save writes
  // a full table and a long stream of image data.
  TGIFSubImage* frame = AddFrame(doc, 64, 64, 256);
  for (int i = 0; i < 64 * 64; ++i) frame->Pixels()[i] = static_cast<std::uint8_t>(i * 31);
  testsupport::FailingStream out(500);
  // The stream's failure reaches the caller as EWriteError with its message.
  EXPECT_THAT([&] { doc.SaveToStream(out); },
              ThrowsMessage<EWriteError>(StrEq("Stream write error")));
}

TEST(GIFDocument, CopyFromAnotherDocument) {
  TGIFDocument source;
  source.PainterPriority = 5;
  source.Settings.EncoderChoice = RunLengthEncoding;
  source.ShownFrame = 2;
  int warnings = 0;
  source.WarningHandler = [&](const TPersistent*, std::uint8_t, const std::string&) { ++warnings; };
  std::vector<std::string> messages;
  source.OnProgress = [&](const TPersistent*, TProgressStage, std::uint8_t, bool, const TRect&,
                          const std::string& m) { messages.push_back(m); };
  TGIFSubImage* first = AddFrame(source, 3, 2, 4);
  first->Pixels()[4] = 3;
  first->Extensions().AppendExtension(std::make_unique<TGIFGraphicControlExtension>(first));
  AddFrame(source, 5, 1, 2);

  TGIFDocument copy;
  copy.CopyFrom(&source);
  // Frames, painter priority and shown frame are copied; the encoder choice keeps its default and
  // the handlers stay unset.
  EXPECT_EQ(copy.FrameCount(), 2);
  EXPECT_EQ(copy.PainterPriority, 5);
  EXPECT_EQ(copy.ShownFrame, 2);
  EXPECT_EQ(copy.Settings.EncoderChoice, LZWEncoding);
  EXPECT_FALSE(copy.OnProgress);
  EXPECT_FALSE(copy.WarningHandler);
  // The source reports four copying steps for its two frames.
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Copying...", "Copying...", "Copying...", "Copying..."}));
  source.OnProgress = nullptr;
  // Both documents save to the same bytes, so pixels, tables and extensions were all copied.
  EXPECT_EQ(Saved(copy), Saved(source));
  // The copy's control block is its own first extension, not the source's.
  EXPECT_EQ(copy.FrameAt(0)->ControlBlock(), copy.FrameAt(0)->Extensions().ExtensionAt(0));

  TGIFList plain(nullptr);
  // A plain list is refused with EConvertError, and a null source empties the document.
  EXPECT_THAT([&] { copy.CopyFrom(&plain); },
              ThrowsMessage<EConvertError>(StrEq("Cannot assign a TGIFList to a TGIFDocument")));
  copy.CopyFrom(nullptr);
  EXPECT_TRUE(copy.IsEmpty());
}

TEST(GIFDocument, EncoderChoiceOtherThanOneIsLZW) {
  TGIFDocument doc;
  TGIFSubImage* frame = AddFrame(doc, 30, 3, 4);
  // (i / 7) % 4 gives runs of seven pixels per index, cycling through all four colours.
  for (int i = 0; i < 90; ++i) frame->Pixels()[i] = static_cast<std::uint8_t>((i / 7) % 4);
  const Bytes lzw = Saved(doc);
  // Encoder choices 2 and 255 give the same bytes as the default LZW.
  doc.Settings.EncoderChoice = static_cast<TEncoderChoice>(2);
  EXPECT_EQ(Saved(doc), lzw);
  doc.Settings.EncoderChoice = static_cast<TEncoderChoice>(255);
  EXPECT_EQ(Saved(doc), lzw);
}

// Three pages as the conversion makes them: 144 x 176, 256-entry local tables, a loop block on
// the first page and a graphic control block on every page.
TEST(GIFDocument, BookStreamHasTheExpectedBlockSequence) {
  TGIFDocument doc;
  const std::uint16_t delays[] = {500, 500, 300};
  for (int page = 0; page < 3; ++page) {
    TGIFSubImage* frame = AddFrame(doc, 144, 176, 256);
    // Pixels in every other band of 12 columns are 215, the rest (i * 7 + page) % 216, so all
    // indices lie below 216.
    for (int i = 0; i < 144 * 176; ++i)
      frame->Pixels()[i] =
          static_cast<std::uint8_t>((i % 144) / 12 % 2 == 0 ? 215 : (i * 7 + page) % 216);
    // Only the first page carries the loop block.
    if (page == 0) frame->Extensions().AppendExtension(std::make_unique<TGIFAppExtNSLoop>(frame));
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetFrameDelay(delays[page]);
    frame->Extensions().AppendExtension(std::move(control));
  }
  const Bytes bytes = Saved(doc);

  std::size_t at = 0;
  // Compares want with the bytes at the cursor and moves the cursor past them, so the checks must
  // run in stream order.
  auto expect = [&](const Bytes& want, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_LE(at + want.size(), bytes.size());
    EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + want.size())),
              want);
    at += want.size();
  };
  expect({'G', 'I', 'F', '8', '9', 'a'}, "signature");
  // 144 and 176 as little-endian 16-bit values, then the default flags 0x77 with no global table,
  // background 0 and aspect 0.
  expect({0x90, 0x00, 0xB0, 0x00, 0x77, 0x00, 0x00}, "screen");
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    // The NETSCAPE2.0 sub-block of 3 bytes holds 1 and a loop count of 0, then the terminator.
    if (page == 0)
      expect({0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01,
              0x00, 0x00, 0x00},
             "loop");
    // The control block's four data bytes: packed flags 0, the delay low byte first, and
    // transparent index 0.
    expect({0x21, 0xF9, 0x04, 0x00, static_cast<std::uint8_t>(delays[page]),
            static_cast<std::uint8_t>(delays[page] >> 8), 0x00, 0x00},
           "control");
    // 0x87 sets the local-table bit with size field 7, so 256 entries follow.
    expect({0x2C, 0, 0, 0, 0, 0x90, 0x00, 0xB0, 0x00, 0x87}, "descriptor");
    // The 256-entry local table, 3 bytes per entry, is skipped.
    at += 768;
    // LZW minimum code size 8 for 8-bit indices.
    expect({0x08}, "code size");
    while (at < bytes.size() && bytes[at] != 0) at += 1u + bytes[at];
    expect({0x00}, "terminator");
  }
  expect({0x3B}, "trailer");
  // Nothing follows the trailer.
  EXPECT_EQ(at, bytes.size());

  const testsupport::DecodedGif gif = testsupport::DecodeWithGiflib(bytes);
  // giflib reads 89a since the pages carry extensions.
  EXPECT_EQ(gif.Version, "89a");
  ASSERT_EQ(gif.Frames.size(), 3u);
  for (int page = 0; page < 3; ++page) {
    const testsupport::DecodedFrame& f = gif.Frames[static_cast<std::size_t>(page)];
    EXPECT_EQ(f.DelayCs, delays[page]);
    EXPECT_EQ(f.HasLoop, page == 0);
    EXPECT_EQ(f.LocalColors.size(), 256u);
    EXPECT_TRUE(std::equal(f.Indices.begin(), f.Indices.end(), doc.FrameAt(page)->Pixels()));
  }
  // The first page's loop block carries a loop count of 0.
  EXPECT_EQ(gif.Frames[0].LoopCount, 0);
}

}  // namespace
}  // namespace leafloom

// Loading a document from a stream: every item the writer makes comes back and saves to the same
// bytes, its indices are those giflib reads, and each fault a file can bring ends in the
// document's own warning or a clear error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gif/document/Document.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/GifBytes.h"
#include "tests/support/GifDecode.h"

namespace leafloom {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testsupport::WarningLog;

// Joins the parts in order into one buffer.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// "GIF89a", a screen of width x height with a global table of white and black.
Bytes Head(int width, int height) {
  // Width and height are written as 16-bit little-endian values with a zero high byte, so only
  // sizes below 256 fit; flags 0x80 set the global-table bit with size field 0, meaning two
  // entries, and the next byte makes entry 1 the background index.
  return {'G',
          'I',
          'F',
          '8',
          '9',
          'a',
          static_cast<std::uint8_t>(width),
          0,
          static_cast<std::uint8_t>(height),
          0,
          0x80,
          1,
          0,
          255,
          255,
          255,
          0,
          0,
          0};
}

// An image at (left, top) of the indices 0, 1, 1, 0, ... on the global table.
Bytes Image(int left = 0, int top = 0, int width = 2, int height = 2) {
  // The zero-filled vector only sets the length; the loop below writes the pattern.
  const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 0);
  std::vector<std::uint8_t> indices = pixels;
  // (i + i / 2) % 2 gives 0, 1, 1, 0, 0, 1, 1, 0 for i = 0 to 7.
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = (i + i / 2) % 2;
  ImageRecord image;
  image.Place = ImagePlacement{static_cast<std::uint16_t>(left),
                               static_cast<std::uint16_t>(top),
                               static_cast<std::uint16_t>(width),
                               static_cast<std::uint16_t>(height),
                               false,
                               0};
  image.Indices = indices;
  // One index bit and two colours, matching the two-entry global table that Head writes.
  image.IndexBits = 1;
  image.ColorLimit = 2;
  // WriteImage encodes the record into this stream, whose bytes become the result.
  TMemoryStream out;
  WriteImage(out, image);
  return out.Bytes();
}

const Bytes kTrailer = {0x3B};

// Places a frame; localColors above zero gives it its own table, otherwise it draws on the
// document's global table.
TGIFSubImage* AddFrame(TGIFDocument& document, int left, int top, int width, int height,
                       int localColors, bool interlaced) {
  auto frame = std::make_unique<TGIFSubImage>(&document);
  frame->PlaceFrame(static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
                    static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
  for (int i = 0; i < localColors; ++i)
    frame->LocalTable().AppendColor(static_cast<TColorValue>(0x102030 * (i + 1)));
  // 0x40 is the interlace bit of the GIF image descriptor; the load is later checked through
  // Interlaced().
  if (interlaced) frame->SetFrameFlags(0x40);
  for (int i = 0; i < frame->PixelBytes(); ++i)
    frame->Pixels()[i] = static_cast<std::uint8_t>((i * 7 + i / 5) % 3);
  TGIFSubImage* raw = frame.get();
  document.AppendFrame(std::move(frame));
  // The document owns the frame now; the raw pointer lets callers keep adding extensions.
  return raw;
}

TEST(DocumentLoad, EveryItemComesBackAndSavesToTheSameBytes) {
  TGIFDocument source;
  // Three colours; the stream pads them to four, which is the count the load reports.
  source.GlobalTable().AppendColor(0xFFFFFF);
  source.GlobalTable().AppendColor(0xFF0000);
  source.GlobalTable().AppendColor(0x090909);
  TGIFSubImage* first = AddFrame(source, 1, 2, 7, 5, 0, false);
  // The extensions are appended in this order, and the loaded frame must hold them in the same
  // order, loop block first and the unknown application block fifth.
  auto loop = std::make_unique<TGIFAppExtNSLoop>(first);
  loop->SetLoopCount(7);
  loop->SetBufferBytes(0x010203);
  first->Extensions().AppendExtension(std::move(loop));
  auto control = std::make_unique<TGIFGraphicControlExtension>(first);
  control->SetDisposalCode(3);
  control->SetTransparencyOn(true);
  control->SetTransparentEntry(2);
  control->SetFrameDelay(250);
  first->Extensions().AppendExtension(std::move(control));
  auto comment = std::make_unique<TGIFCommentExtension>(first);
  // The second line is 300 bytes, longer than a GIF data sub-block of at most 255 bytes, so it
  // must be split on writing and joined on loading.
  comment->TextLines() = {"first", std::string(300, 'y')};
  first->Extensions().AppendExtension(std::move(comment));
  auto text = std::make_unique<TGIFTextExtension>(first);
  text->TextGridRecord() = PlainTextGrid{1, 2, 3, 4, 5, 6, 7, 8};
  text->TextLines() = {"plain"};
  first->Extensions().AppendExtension(std::move(text));
  auto application = std::make_unique<TGIFUnknownAppExtension>(first);
  TGIFAppIdentity identity;
  // The 11 bytes fill the identity exactly, the size of a GIF application identifier with its
  // authentication code.
  std::memcpy(identity.data(), "LEAFLOOM1.0", 11);
  application->SetAppIdentity(identity);
  application->DataBlocks().push_back(std::make_unique<TGIFBlock>(3));
  application->DataBlocks().back()->BlockBytes = {'a', 'b', 'c'};
  first->Extensions().AppendExtension(std::move(application));
  AddFrame(source, 0, 0, 9, 12, 0, true);  // interlaced, on the global table
  // Five local colours, so this frame writes its own table.
  AddFrame(source, 5, 1, 4, 11, 5, false);
  // A comment after the last image stays there.
  auto last = std::make_unique<TGIFSubImage>(&source);
  auto note = std::make_unique<TGIFCommentExtension>(last.get());
  note->TextLines() = {"the end"};
  last->Extensions().AppendExtension(std::move(note));
  source.AppendFrame(std::move(last));
  TMemoryStream written;
  source.SaveToStream(written);

  TGIFDocument loaded;
  WarningLog warnings(loaded);
  written.SetPosition(0);
  loaded.LoadFromStream(written);
  // A stream from the writer loads without a single warning.
  EXPECT_THAT(warnings.Texts, ElementsAre());
  ASSERT_EQ(loaded.FrameCount(), 4);
  // Frame edges reach 1 + 7 = 8, 9 and 5 + 4 = 9 across and 2 + 5 = 7, 12 and 1 + 11 = 12 down, so
  // the screen is 9 x 12.
  EXPECT_EQ(loaded.LogicalWidth(), 9);
  EXPECT_EQ(loaded.LogicalHeight(), 12);
  EXPECT_EQ(loaded.GlobalTable().ColorCount(), 4);  // as the stream holds it, padded
  EXPECT_TRUE(loaded.FrameAt(0)->IsTransparent());
  ASSERT_NE(loaded.FrameAt(0)->ControlBlock(), nullptr);
  EXPECT_EQ(loaded.FrameAt(0)->ControlBlock()->DisposalCode(), 3);
  EXPECT_EQ(loaded.FrameAt(0)->ControlBlock()->FrameDelay(), 250);
  const auto& extensions = loaded.FrameAt(0)->Extensions();
  ASSERT_EQ(extensions.ItemCount(), 5);
  EXPECT_EQ(extensions.ExtensionAt(0)->ClassName(), "TGIFAppExtNSLoop");
  EXPECT_EQ(static_cast<TGIFAppExtNSLoop*>(extensions.ExtensionAt(0))->BufferBytes(), 0x010203u);
  EXPECT_EQ(extensions.ExtensionAt(4)->ClassName(), "TGIFUnknownAppExtension");
  EXPECT_TRUE(loaded.FrameAt(1)->Interlaced());
  // The comment-only frame comes back as a blank fourth frame rather than being merged into the
  // third.
  EXPECT_TRUE(loaded.FrameAt(3)->IsBlank());

  // The indices are those giflib reads from the same bytes.
  const testsupport::DecodedGif gif = testsupport::DecodeWithGiflib(written.Bytes());
  // giflib sees only the three frames that hold image data.
  ASSERT_EQ(gif.Frames.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const TGIFSubImage& frame = *loaded.FrameAt(i);
    EXPECT_EQ(Bytes(frame.Pixels(), frame.Pixels() + frame.PixelBytes()), gif.Frames[i].Indices)
        << "frame " << i;
  }

  TMemoryStream saved;
  loaded.SaveToStream(saved);
  // A load followed by a save reproduces the written stream byte for byte.
  EXPECT_TRUE(saved.Bytes() == written.Bytes());
}

// One stream, valid or faulty, with the outcome its load must have.
struct Fault {
  const char* Name;
  Bytes Stream;
  std::string Error;  // empty: the load succeeds
  std::vector<std::string> Warnings;
  // Frames expected after a load that succeeds.
  int Frames = 0;
};

TEST(DocumentLoad, FaultsEndInTheDocumentsWarningsOrAClearError) {
  // A whole encoded image record, cut below to make the truncated and out-of-range cases.
  const Bytes cut = Image();
  // Head(2, 2) makes a 2 x 2 screen, so Image(1, 0) reaches column 2 and lies beyond it, and three
  // 10 x 10 images need 300 pixel bytes against the 200-byte limit set below. In the out-of-range
  // case the first 10 bytes of the record are the image descriptor, followed by code size 2, a
  // one-byte sub-block 0x0F and a terminator. Faults inside an image or a graphic control block
  // only warn; an unknown label, an application block of 3 bytes instead of 11, or a NETSCAPE
  // block of 2 instead of 3 throws.
  const Fault faults[] = {
      {"whole", Concat({Head(2, 2), Image(), kTrailer}), "", {}, 1},
      {"no trailer", Concat({Head(2, 2), Image()}), "", {}, 1},
      {"bytes after the trailer", Concat({Head(2, 2), Image(), kTrailer, {1, 2, 3}}), "", {}, 1},
      {"a stray byte where a block starts",
       Concat({Head(2, 2), Image(), {0x00}, Image()}),
       "",
       {"Invalid extension introducer", "Invalid Image trailer"},
       1},
      {"data that ends early",
       Concat({Head(2, 2), Bytes(cut.begin(), cut.end() - 3)}),
       "",
       {"Premature end of data"},
       1},
      {"a code out of range",
       Concat({Head(2, 2), Bytes(cut.begin(), cut.begin() + 10), {2, 1, 0x0F, 0}, kTrailer}),
       "",
       {"Invalid LZW code"},
       1},
      {"an image of no width",
       Concat({Head(2, 2), Image(0, 0, 0, 0), kTrailer}),
       "",
       {"Image exceeds Logical Screen size", "Premature end of data"},
       1},
      {"an image beyond the screen",
       Concat({Head(2, 2), Image(1, 0), kTrailer}),
       "",
       {"Image exceeds Logical Screen size"},
       1},
      // They stay where they are, also while the document is destroyed.
      {"two images beyond the screen",
       Concat({Head(2, 2), Image(1, 0), Image(2, 1), kTrailer}),
       "",
       {"Image exceeds Logical Screen size", "Image exceeds Logical Screen size"},
       2},
      {"a short graphic control block",
       Concat({Head(2, 2), {0x21, 0xF9, 2, 1, 0, 0}, Image(), kTrailer}),
       "",
       {"Premature end of data"},
       1},
      {"an unknown extension",
       Concat({Head(2, 2), {0x21, 0x99, 1, 0, 0}, Image(), kTrailer}),
       "Unknown extension type",
       {},
       0},
      {"an application block without its identifier",
       Concat({Head(2, 2), {0x21, 0xFF, 3, 'a', 'b', 'c', 0}, Image(), kTrailer}),
       "Unsupported Application Extension block size",
       {},
       0},
      {"a looping block with a cut count",
       Concat({Head(2, 2),
               {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 2, 1, 5, 0},
               Image(),
               kTrailer}),
       "Invalid GIF data",
       {},
       0},
      {"no signature",
       Concat({{'P', 'N', 'G', '8', '9', 'a'}, Head(2, 2)}),
       "Invalid GIF signature",
       {},
       0},
      {"a head cut short", {'G', 'I', 'F', '8', '9', 'a', 2, 0}, "Premature end of data", {}, 0},
      {"an extension cut short",
       Concat({Head(2, 2), {0x21, 0xFE, 9, 'a'}}),
       "Premature end of data",
       {},
       0},
      {"a frame too large to hold",
       Concat({Head(2, 2), {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0}}),
       "Image too large: 65535 x 65535 pixels",
       {},
       0},
      {"endless small extensions",
       Concat({Head(2, 2),
               [] {
                 // Ten empty comment extensions of three bytes each: introducer, label and a zero
                 // terminator; held together with the image they pass the 200-byte limit.
                 Bytes comments;
                 for (int i = 0; i < 10; ++i) comments.insert(comments.end(), {0x21, 0xFE, 0});
                 return comments;
               }(),
               Image(), kTrailer}),
       "Document too large: more than 200 bytes to hold",
       {},
       0},
      {"frames too large together",
       Concat(
           {Head(2, 2), Image(0, 0, 10, 10), Image(0, 0, 10, 10), Image(0, 0, 10, 10), kTrailer}),
       "Document too large: more than 200 bytes to hold",
       {},
       0},
  };
  // Each case gets a fresh document, so warnings and frames of one cannot leak into the next.
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.Name);
    std::vector<std::string> warnings;  // outlives the document, which warns as it goes
    // Declared after the log, the document is destroyed first, so the handler never writes into a
    // destroyed vector.
    TGIFDocument document;
    // Set before loading, so every case is held to 200 bytes; only the two too-large cases exceed
    // it.
    document.LoadLimits.MostDocumentBytes = 200;
    // The handler keeps only the text and ignores its first two arguments.
    document.WarningHandler = [&warnings](const TPersistent*, std::uint8_t,
                                          const std::string& text) { warnings.push_back(text); };
    TMemoryStream stream(fault.Stream);
    // A non-empty error means the load must throw exactly that message.
    if (!fault.Error.empty()) {
      EXPECT_THAT([&] { document.LoadFromStream(stream); },
                  testing::ThrowsMessage<GIFException>(testing::StrEq(fault.Error)));
      EXPECT_EQ(document.FrameCount(), 0);  // nothing half-loaded stays
      continue;
    }
    // Otherwise the load returns, and the warnings must match in count, order and text.
    document.LoadFromStream(stream);
    EXPECT_THAT(warnings, ElementsAreArray(fault.Warnings));
    ASSERT_EQ(document.FrameCount(), fault.Frames);
  }
}

TEST(DocumentLoad, PixelsTheDataDoesNotReachTakeTheBackgroundIndex) {
  // Background index 1; the data stops after a clear code and index 0.
  Bytes stream = Concat({Head(2, 2), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 1, 0x04}});
  TGIFDocument document;
  TMemoryStream in(stream);
  document.LoadFromStream(in);
  ASSERT_EQ(document.FrameCount(), 1);
  const TGIFSubImage& frame = *document.FrameAt(0);
  // Only the first pixel is decoded; the other three take the background index 1 that Head writes.
  EXPECT_EQ(Bytes(frame.Pixels(), frame.Pixels() + 4), (Bytes{0, 1, 1, 1}));
  // An image of no size takes the screen's.
  TGIFDocument zero;
  // Image(0, 0, 0, 5) has width 0 and height 5, yet both are replaced by the 3 x 1 screen, not
  // only the zero one.
  TMemoryStream zeroIn(Concat({Head(3, 1), Image(0, 0, 0, 5), kTrailer}));
  zero.LoadFromStream(zeroIn);
  ASSERT_EQ(zero.FrameCount(), 1);
  EXPECT_EQ(zero.FrameAt(0)->FrameWidth(), 3);
  EXPECT_EQ(zero.FrameAt(0)->FrameHeight(), 1);
}

}  // namespace
}  // namespace leafloom

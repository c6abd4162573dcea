// The rules every reader of frames shares, on hand-made streams where they matter: which graphic
// control belongs to which image, which loop block counts, where the frames end and where each
// image's blocks start.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gif/screen/FrameWalker.h"
#include "gif/stream/FrameSequence.h"
#include "platform/Stream.h"

namespace leafloom {
namespace {

using testing::ElementsAreArray;

// The screen's global table; no image is given a table of its own, so the loop expects each
// image's Table() to have these two entries.
const ColorTriple kTable[] = {{0, 0, 0}, {255, 255, 255}};
// One index per pixel of the 2 x 2 image that Image() writes; IndicesReadOrPassedOverOnce expects
// these same four values back from ReadIndices.
const std::uint8_t kPixels[] = {0, 1, 1, 0};
const std::string kTextLine = "text";

struct Built {
  std::vector<std::uint8_t> bytes;
  // Image() appends one entry for each call, including images that a reader never reaches.
  std::vector<std::int64_t> starts;  // where each image's group of blocks starts
};

// Writes a stream block by block, keeping where each image's group of blocks starts.
class Stream {
 public:
  // The first group starts right after the head and global table, so extensions written before the
  // first Image() belong to that image's group.
  Stream() {
    LogicalScreenRecord screen;
    screen.Width = 2;
    screen.Height = 2;
    screen.GlobalTable = ColorTableRecord{kTable};
    WriteLogicalScreen(out_, Version89a, screen);
    groupStart_ = out_.Position();
  }
  // Control, Loop, PlainText and Comment leave groupStart_ alone, so their blocks count toward
  // whichever image is written next.
  Stream& Control(std::uint16_t delay) {
    GraphicControlRecord control;
    control.Delay = delay;
    WriteExtension(out_, control);
    return *this;
  }
  Stream& Loop(std::uint16_t count) {
    LoopRecord loop;
    loop.LoopCount = count;
    WriteExtension(out_, loop);
    return *this;
  }
  Stream& PlainText() {
    PlainTextRecord text;
    text.Lines = std::span(&kTextLine, 1);
    WriteExtension(out_, text);
    return *this;
  }
  Stream& Comment() {
    CommentRecord comment;
    comment.Lines = std::span(&kTextLine, 1);
    WriteExtension(out_, comment);
    return *this;
  }
  // Records the current group start, then moves it past this image. For
  // Stream().Control(4).Image().Image(), the first start is the end of the head, so the control
  // falls in that group. The second start is the end of the first image.
  Stream& Image() {
    starts_.push_back(groupStart_);
    ImageRecord image;
    image.Place = {0, 0, 2, 2, false, 0};
    image.Indices = kPixels;
    image.IndexBits = 2;
    image.ColorLimit = 2;
    WriteImage(out_, image);
    groupStart_ = out_.Position();
    return *this;
  }
  // Writes one raw byte that opens no block and records no start; the "a stray byte" case uses it.
  Stream& Byte(std::uint8_t byte) {
    out_.WriteBuffer(&byte, 1);
    return *this;
  }
  Stream& Trailer() {
    WriteTrailer(out_);
    return *this;
  }
  // Copies the bytes and starts out, so each Case can keep a Built made from a temporary Stream.
  operator Built() const { return {out_.Bytes(), starts_}; }

 private:
  TMemoryStream out_;
  std::vector<std::int64_t> starts_;
  std::int64_t groupStart_ = 0;
};

// Stands in a delay list for an image with no graphic control; any uint16 delay is non-negative,
// so it cannot clash with a real delay.
constexpr int kNoControl = -1;

TEST(FrameSequence, PairsControlsAndCountsLoopsAsBrowsersDo) {
  struct Case {
    const char* name;
    Built stream;
    std::vector<int> delays;  // each image's control, kNoControl for none
    std::optional<std::uint16_t> loopAtFirstImage, loopAtEnd;
    SequenceEnd end;
  };
  const Case cases[] = {
      {"plain text between control and image",
       Stream().Control(7).PlainText().Image().Trailer(),
       {7},
       std::nullopt,
       std::nullopt,
       SequenceEnd::Trailer},
      {"comment between control and image",
       Stream().Control(7).Comment().Image().Trailer(),
       {7},
       std::nullopt,
       std::nullopt,
       SequenceEnd::Trailer},
      {"two controls: the later one",
       Stream().Control(3).Control(9).Image().Trailer(),
       {9},
       std::nullopt,
       std::nullopt,
       SequenceEnd::Trailer},
      {"a control belongs to one image",
       Stream().Control(4).Image().Image().Trailer(),
       {4, kNoControl},
       std::nullopt,
       std::nullopt,
       SequenceEnd::Trailer},
      {"a control with no image after it",
       Stream().Image().Control(5).Trailer(),
       {kNoControl},
       std::nullopt,
       std::nullopt,
       SequenceEnd::Trailer},
      {"two loop blocks: the later one",
       Stream().Loop(2).Loop(0).Image().Trailer(),
       {kNoControl},
       0,
       0,
       SequenceEnd::Trailer},
      {"a loop block after the first image",
       Stream().Image().Loop(6).Image().Trailer(),
       {kNoControl, kNoControl},
       std::nullopt,
       6,
       SequenceEnd::Trailer},
      {"a loop block after the last image",
       Stream().Loop(1).Image().Loop(4).Trailer(),
       {kNoControl},
       1,
       4,
       SequenceEnd::Trailer},
      {"no trailer",
       Stream().Control(2).Image(),
       {2},
       std::nullopt,
       std::nullopt,
       SequenceEnd::EndOfData},
      // Browsers end the animation at a byte that starts no block, and so does every reader.
      {"a stray byte",
       Stream().Image().Byte(0x00).Control(1).Image().Trailer(),
       {kNoControl},
       std::nullopt,
       std::nullopt,
       SequenceEnd::StrayByte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t>& bytes = c.stream.bytes;
    TMemoryStream stream(bytes);
    FrameSequence sequence(stream);
    std::vector<int> delays;
    std::vector<std::int64_t> starts;
    std::optional<std::uint16_t> loopAtFirstImage;
    while (sequence.Next()) {
      // Keeps the loop count as it stood when the first image was reached. In "a loop block after
      // the first image" this is nullopt, while LoopCount() after the last Next() is 6.
      if (sequence.Number() == 0) loopAtFirstImage = sequence.LoopCount();
      EXPECT_EQ(sequence.Number(), static_cast<std::int64_t>(delays.size()));
      // Control() is read per image, so a control followed by no image never shows up here.
      delays.push_back(sequence.Control() ? sequence.Control()->Delay : kNoControl);
      starts.push_back(sequence.Start());
      EXPECT_EQ(sequence.Table().size(), std::size(kTable));
    }
    EXPECT_THAT(delays, ElementsAreArray(c.delays));
    EXPECT_EQ(loopAtFirstImage, c.loopAtFirstImage);
    EXPECT_EQ(sequence.LoopCount(), c.loopAtEnd);
    EXPECT_EQ(sequence.End(), c.end);
    // Once the sequence has ended, a further Next() must keep returning false.
    EXPECT_FALSE(sequence.Next());
    // An image's blocks start right after the image before it; the stray byte's image is
    // never reached.
    std::vector<std::int64_t> written = c.stream.starts;
    // In "a stray byte", Image() ran twice and wrote two starts, but only one image is read, so
    // this trims the list from 2 entries to 1.
    written.resize(delays.size());
    EXPECT_THAT(starts, ElementsAreArray(written));

    // The walker shows what the sequence says.
    TMemoryStream again(bytes);
    FrameWalker walker(again);
    std::vector<int> walked;
    while (walker.Next())
      walked.push_back(walker.Frame().Control ? walker.Frame().Control->Delay : kNoControl);
    EXPECT_THAT(walked, ElementsAreArray(c.delays));
    EXPECT_EQ(walker.LoopCount(), c.loopAtEnd);
    // Trailer() must be true only when the sequence ended at the trailer; EndOfData and StrayByte
    // both expect false.
    EXPECT_EQ(walker.Trailer(), c.end == SequenceEnd::Trailer);
  }
}

TEST(FrameSequence, IndicesReadOrPassedOverOnce) {
  const Built built = Stream().Image().Image().Trailer();
  const std::vector<std::uint8_t>& bytes = built.bytes;
  TMemoryStream stream(bytes);
  FrameSequence sequence(stream);
  LZWDecoder decoder;
  std::vector<std::uint8_t> indices;
  ASSERT_TRUE(sequence.Next());
  EXPECT_EQ(sequence.ReadIndices(decoder, indices, 0), LZWStatus::Complete);
  EXPECT_THAT(indices, ElementsAreArray(kPixels));
  // Reading the same image's indices a second time is refused, even after a Complete read.
  EXPECT_THROW(sequence.ReadIndices(decoder, indices, 0), std::logic_error);
  ASSERT_TRUE(sequence.Next());
  // The second image's data is passed over without being decoded. Next() can still reach the
  // trailer, and a second skip throws just as a second read does.
  sequence.SkipIndices();
  EXPECT_THROW(sequence.SkipIndices(), std::logic_error);
  EXPECT_FALSE(sequence.Next());
  EXPECT_EQ(sequence.End(), SequenceEnd::Trailer);
}

}  // namespace
}  // namespace leafloom

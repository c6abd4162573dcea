// The frame-by-frame writer against the whole document: the same bytes for documents of mixed
// frames, and its failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gif/document/Document.h"
#include "gif/document/Extension.h"
#include "gif/document/SubImage.h"
#include "gif/stream/GIFStreamWriter.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using testsupport::TempDir;

// Frames of assorted places, sizes and colour counts; some blank, some with their table sorted
// by use (which needs 89a), some with a comment or a graphic control block, some without any.
void FillDocument(TGIFDocument& document, std::uint32_t seed, int frames) {
  std::mt19937 random(seed);
  for (int f = 0; f < frames; ++f) {
    auto frame = std::make_unique<TGIFSubImage>(&document);
    TGIFSubImage* at = frame.get();
    document.AppendFrame(std::move(frame));
    if (random() % 6 != 0) {
      at->SetFrameLeft(static_cast<std::int32_t>(random() % 40));
      at->SetFrameTop(static_cast<std::int32_t>(random() % 40));
      at->SetFrameWidth(1 + static_cast<std::int32_t>(random() % 60));
      at->SetFrameHeight(1 + static_cast<std::int32_t>(random() % 60));
      const std::uint32_t colours = 1 + random() % 256;
      for (std::uint32_t c = 0; c < colours; ++c) at->LocalTable().AppendColor(random() & 0xFFFFFF);
      for (std::int32_t i = 0; i < at->PixelBytes(); ++i)
        at->Pixels()[i] = static_cast<std::uint8_t>(random() % colours);
      if (random() % 4 == 0) at->LocalTable().SortByUse();
    }
    const std::uint32_t blocks = random() % 4;
    if (blocks == 1) {
      auto comment = std::make_unique<TGIFCommentExtension>(at);
      comment->TextLines().push_back("frame " + std::to_string(f));
      at->Extensions().AppendExtension(std::move(comment));
    } else if (blocks == 2) {
      auto control = std::make_unique<TGIFGraphicControlExtension>(at);
      control->SetFrameDelay(static_cast<std::uint16_t>(random()));
      at->Extensions().AppendExtension(std::move(control));
    }
  }
}

// The document's frames, one by one, through the writer.
void StreamDocument(TGIFDocument& document, TGIFStreamWriter& writer) {
  for (std::int32_t i = 0; i < document.FrameCount(); ++i) {
    TGIFSubImage* frame = document.FrameAt(i);
    std::vector<ExtensionRecord> extensions;
    for (std::int32_t e = 0; e < frame->Extensions().ItemCount(); ++e)
      extensions.push_back(frame->Extensions().ExtensionAt(e)->Record());
    frame->RefreshFrameFlags();
    TGIFEncodedImage image;
    EncodeImage(frame->Record(), image);
    writer.AppendFrame(extensions, image);
  }
}

TEST(GIFStreamWriter, WritesTheWholeDocumentsBytes) {
  TempDir dir;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    TGIFDocument document;
    document.Settings.EncoderChoice = static_cast<TEncoderChoice>(seed % 3);
    FillDocument(document, seed, 1 + static_cast<int>(seed % 7));
    document.WriteToFile(dir.File("whole.gif"));
    TGIFStreamWriter writer(dir.File("streamed.gif"));
    StreamDocument(document, writer);
    writer.Commit(dir.File("streamed.gif"));
    EXPECT_TRUE(testsupport::ReadFileBytes(dir.File("streamed.gif")) ==
                testsupport::ReadFileBytes(dir.File("whole.gif")));
  }
}

TEST(GIFStreamWriter, AnotherFinalNameTakesACopy) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  TGIFDocument document;
  FillDocument(document, 99, 5);
  document.WriteToFile(dir.File("whole.gif"));
  TGIFStreamWriter writer(dir.File("first.gif"));
  StreamDocument(document, writer);
  writer.Commit(dir.File("sub/final.gif"));
  EXPECT_TRUE(testsupport::ReadFileBytes(dir.File("sub/final.gif")) ==
              testsupport::ReadFileBytes(dir.File("whole.gif")));
  EXPECT_THAT(dir.List(), testing::ElementsAre("sub", "whole.gif"));  // no temporary file left
}

TEST(GIFStreamWriter, Failures) {
  TempDir dir;
  {
    // No frames: the version the document would refuse, and no file.
    TGIFStreamWriter writer(dir.File("empty.gif"));
    EXPECT_THAT([&] { writer.Commit(dir.File("empty.gif")); },
                ThrowsMessage<GIFException>(StrEq("Unsupported GIF version")));
  }
  // A folder that does not exist: the frames are taken, and the final name fails at the end,
  // as a whole document fails there; had the final name turned out to be another one, the
  // frames would have gone there whole.
  const std::string missing = dir.File("missing/book.gif");
  TGIFDocument document;
  FillDocument(document, 7, 3);
  document.WriteToFile(dir.File("whole.gif"));
  {
    TGIFStreamWriter writer(missing);
    StreamDocument(document, writer);
    EXPECT_THAT([&] { writer.Commit(missing); },
                ThrowsMessage<EFCreateError>(
                    StrEq("Cannot create file \"" + missing + "\". No such file or directory")));
  }
  {
    TGIFStreamWriter writer(missing);
    StreamDocument(document, writer);
    writer.Commit(dir.File("elsewhere.gif"));
    EXPECT_TRUE(testsupport::ReadFileBytes(dir.File("elsewhere.gif")) ==
                testsupport::ReadFileBytes(dir.File("whole.gif")));
  }
  {
    // Dropped without a commit: nothing is left behind.
    TGIFStreamWriter writer(dir.File("dropped.gif"));
    StreamDocument(document, writer);
  }
  EXPECT_THAT(dir.List(), testing::ElementsAre("elsewhere.gif", "whole.gif"));
}

}  // namespace
}  // namespace leafloom

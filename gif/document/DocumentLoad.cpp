// The reading half of TGIFDocument: a GIF stream, record by record through the same reader and
// decoder the frame walker uses, into the document's header, frames and extensions.

#include <memory>
#include <variant>

#include "gif/document/Document.h"
#include "gif/document/Extension.h"
#include "gif/stream/FrameSequence.h"
#include "gif/stream/LZWDecoder.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

namespace leafloom {

namespace {

constexpr const char* kLoading = "Loading...";

// What an extension costs a document to hold, roughly: its data and the objects around it, so
// that a stream of endless small blocks is refused as surely as one of huge frames.
std::int64_t HeldBytes(const ExtensionRecord& record) {
  constexpr std::int64_t kPerBlock = 64, kPerLine = 32;
  std::int64_t bytes = kPerBlock;
  const auto lines = [&bytes](std::span<const std::string> text) {
    for (const std::string& line : text) bytes += kPerLine + static_cast<std::int64_t>(line.size());
  };
  if (const auto* application = std::get_if<ApplicationRecord>(&record))
    bytes += static_cast<std::int64_t>(application->SubBlocks.size()) * 2;  // lengths, blocks
  else if (const auto* comment = std::get_if<CommentRecord>(&record))
    lines(comment->Lines);
  else if (const auto* text = std::get_if<PlainTextRecord>(&record))
    lines(text->Lines);
  return bytes;
}

}  // namespace

void TGIFDocument::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, TFileStream::Mode::OpenRead);
  LoadFromStream(file);
}

void TGIFDocument::LoadFromStream(TStream& stream) {
  ResetDocument();
  // Progress follows the bytes read, when the stream knows how many there are.
  const std::int64_t start = OnProgress ? stream.Position() : 0;
  const std::int64_t bytes = OnProgress ? stream.Size() - start : 0;
  ReportProgress(this, psStarting, 0, false, TRect{}, kLoading);
  try {
    FrameSequence frames(
        stream, LoadLimits,
        [this](const std::string& text) { ReportWarning(this, kWarningSeverity, text); },
        ExtensionRules::Strict);
    const LogicalScreenRecord& screen = frames.Screen();
    header_->LoadRecord(screen);

    LZWDecoder decoder;
    std::int64_t held = 0;
    const auto hold = [this, &held](std::int64_t bytes) {
      held += bytes;
      if (held > LoadLimits.MostDocumentBytes)
        RaiseGifError("Document too large: more than " +
                      std::to_string(LoadLimits.MostDocumentBytes) + " bytes to hold");
    };
    // Every extension goes to the frame of the image it stands in front of.
    auto frame = std::make_unique<TGIFSubImage>(this);
    frames.OnExtension([&](const ExtensionRecord& record) {
      hold(HeldBytes(record));
      frame->Extensions().AppendRecord(record);
    });
    while (frames.Next()) {
      const ImageRecord& image = frames.Image();
      hold(std::int64_t{image.Place.Width} * image.Place.Height);
      // The frame keeps its place as the stream gives it: the screen is not grown around it,
      // so that the document saves as it was read; a viewer clips it.
      if (image.Place.Left + image.Place.Width > screen.Width ||
          image.Place.Top + image.Place.Height > screen.Height)
        ReportWarning(frame.get(), kWarningSeverity, "Image exceeds Logical Screen size");
      frame->LoadRecord(image);
      const LZWStatus status = frames.ReadIndices(
          decoder, {frame->Pixels(), static_cast<std::size_t>(frame->PixelBytes())},
          screen.BackgroundIndex);
      if (status == LZWStatus::EndedEarly)
        ReportWarning(frame.get(), kWarningSeverity, "Premature end of data");
      else if (status == LZWStatus::BadCode)
        ReportWarning(frame.get(), kWarningSeverity, "Invalid LZW code");
      AppendFrame(std::move(frame));
      frame = std::make_unique<TGIFSubImage>(this);
      if (bytes > 0)
        ReportProgress(
            this, psRunning,
            static_cast<std::int32_t>(std::min<std::int64_t>(100, frames.Consumed() * 100 / bytes)),
            false, TRect{}, kLoading);
    }
    // A stream that simply stops is read as if its trailer were there. Only an image or an
    // extension may follow a frame: a stray byte ends the frames where the trailer should
    // stand, as browsers end the animation there.
    if (frames.End() == SequenceEnd::StrayByte) {
      ReportWarning(this, kWarningSeverity, "Invalid extension introducer");
      ReportWarning(this, kWarningSeverity, "Invalid Image trailer");
    }
    // Extensions after the last image are kept on a frame of no image, which writes only them.
    if (frame->Extensions().ItemCount() > 0) AppendFrame(std::move(frame));
  } catch (...) {
    ResetDocument();
    ReportProgress(this, psEnding, 0, true, TRect{}, kLoading);
    throw;
  }
  ReportProgress(this, psEnding, 100, true, TRect{}, kLoading);
  NotifyChanged();
}

}  // namespace leafloom

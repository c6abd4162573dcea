/*
 * Implements the document's life cycle, copying and writing. The constructor builds the frame list
 * and header, then resets them to an empty 0 x 0 document. Each change to the size or the frames
 * drops the cached rendering, then calls NotifyChanged, which sets the modified flag and fires
 * OnChange. Saving writes the header, every frame and a trailer in that order, between a starting
 * and an ending progress report; the ending report is also sent when writing fails. The version,
 * colour depth and index bits of the document are the maximum over the global values and every
 * frame.
 */
#include "gif/document/Document.h"

#include "platform/Bitmap.h"
#include "platform/Checked.h"
#include "platform/Errors.h"
#include "platform/Palette.h"
#include "platform/Stream.h"

namespace leafloom {

namespace {
// Rounds done/total to the nearest percent: (done*200+total)/(total*2) equals done*100/total plus
// one half, truncated. For example, 1 of 3 gives 203/6 = 33 and 2 of 3 gives 403/6 = 67. Total
// must be positive; the callers call it only inside a loop over n items, so n is at least 1.
std::int32_t RoundedPercent(std::int64_t done, std::int64_t total) {
  return static_cast<std::int32_t>((done * 200 + total) / (total * 2));
}
}  // namespace

void TGIFDocumentList::SaveToStream(TStream& stream) {
  const std::int32_t n = ItemCount();
  for (std::int32_t i = 0; i < n; ++i) {
    FrameAt(i)->SaveToStream(stream);
    // A list with no owner document writes silently; otherwise the percentage counts the frames
    // written so far, including this one.
    if (OwnerDocument() != nullptr)
      OwnerDocument()->ReportProgress(this, psRunning, RoundedPercent(i + 1, n), false, TRect{},
                                      "Saving...");
  }
}

// Both members are built before ResetDocument runs, because the reset clears the frame list and
// the header's global table and screen.
TGIFDocument::TGIFDocument()
    : frames_(std::make_unique<TGIFDocumentList>(this)),
      header_(std::make_unique<TGIFHeader>(this)) {
  ResetDocument();
}

// ResetDocument reaches into frames_ and header_, so it runs before they are released; the frames
// are released before the header.
TGIFDocument::~TGIFDocument() {
  StopPainters();
  ResetDocument();
  frames_.reset();
  header_.reset();
}

void TGIFDocument::StopPainters() {
  // The system never draws a document, so no painter is ever registered; the slot keeps the
  // lock that display code takes.
  std::lock_guard<std::mutex> lock(painterList_.Lock);
  // Both the list and the active painter are cleared under the same lock, so display code that
  // holds the lock sees them change together.
  painterList_.Painters.clear();
  activePainter_ = nullptr;
}

void TGIFDocument::DropCachedRendering() { cachedRendering_.reset(); }

void TGIFDocument::ResetDocument() {
  StopPainters();
  DropCachedRendering();
  frames_->ClearItems();
  header_->GlobalTable().DropAllEntries();
  header_->ScreenDescriptor().LogicalHeight = 0;
  header_->ScreenDescriptor().LogicalWidth = 0;
  // The screen flags are recomputed only after the global table is emptied and the size is set to
  // zero.
  header_->ComputeScreenFlags();
  documentPalette_.reset();
}

void TGIFDocument::SetLogicalWidth(std::int32_t value) {
  // Every frame is checked before anything is written, so a rejected width leaves the document as
  // it was. A frame at left 10 with width 50 needs at least 60; 59 raises.
  for (std::int32_t i = 0; i < FrameCount(); ++i) {
    const TGIFSubImage* frame = FrameAt(i);
    if (frame->FrameLeft() + frame->FrameWidth() > value)
      RaiseGifError("Image width too small for contained frames");
  }
  // Setting the current width again neither drops the cached rendering nor notifies.
  if (value == LogicalWidth()) return;
  header_->ScreenDescriptor().LogicalWidth = RangeChecked<std::uint16_t>(value);
  DropCachedRendering();
  NotifyChanged();
}

// Mirrors SetLogicalWidth, using each frame's top plus height against the new height.
void TGIFDocument::SetLogicalHeight(std::int32_t value) {
  for (std::int32_t i = 0; i < FrameCount(); ++i) {
    const TGIFSubImage* frame = FrameAt(i);
    if (frame->FrameTop() + frame->FrameHeight() > value)
      RaiseGifError("Image height too small for contained frames");
  }
  if (value == LogicalHeight()) return;
  header_->ScreenDescriptor().LogicalHeight = RangeChecked<std::uint16_t>(value);
  DropCachedRendering();
  NotifyChanged();
}

std::int32_t TGIFDocument::AppendFrame(std::unique_ptr<TGIFSubImage> frame) {
  if (!frame) RaiseGifError("Object type not supported for operation");
  // A frame built for another document is moved to this one before the list takes it.
  if (frame->OwnerDocument() != this) frame->SetDocument(this);
  const std::int32_t index = frames_->AppendItem(std::move(frame));
  DropCachedRendering();
  NotifyChanged();
  return index;
}

std::int32_t TGIFDocument::AppendFrame(const TGraphic& source) {
  auto frame = std::make_unique<TGIFSubImage>(this);
  frame->CopyFrom(&source);
  return AppendFrame(std::move(frame));
}

std::int32_t TGIFDocument::AppendFrame(TPersistent* source) {
  // The graphic test comes first, so a source that is a TGraphic is copied as a new frame rather
  // than adopted.
  if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) return AppendFrame(*graphic);
  if (auto* frame = dynamic_cast<TGIFSubImage*>(source)) {
    // Detaches the frame from the list that holds it, so that the new unique_ptr becomes its only
    // owner.
    if (frame->OwnerList() != nullptr) frame->OwnerList()->DetachItem(frame);
    return AppendFrame(std::unique_ptr<TGIFSubImage>(frame));
  }
  RaiseGifError("Object type not supported for operation");
}

void TGIFDocument::SaveToStream(TStream& stream) {
  ReportProgress(this, psStarting, 0, false, TRect{}, "Saving...");
  try {
    header_->SaveToStream(stream);
    frames_->SaveToStream(stream);
    TGIFTrailer trailer(this);
    trailer.SaveToStream(stream);
  } catch (...) {
    // A failed write still sends the ending report, with 0 percent, before the exception goes on.
    ReportProgress(this, psEnding, 0, true, TRect{}, "Saving...");
    throw;
  }
  ReportProgress(this, psEnding, 100, true, TRect{}, "Saving...");
}

void TGIFDocument::WriteToFile(const std::string& fileName) {
  // Commit is reached only when SaveToStream returns; an exception skips it, and the partly
  // written temporary file never takes the final name.
  TAtomicFileStream file(fileName);
  SaveToStream(file);
  file.Commit();
}

void TGIFDocument::CopyFrom(const TPersistent* source) {
  // Copying onto itself changes nothing, and a null source just empties the document.
  if (source == this) return;
  if (source == nullptr) {
    ResetDocument();
    return;
  }
  if (const auto* other = dynamic_cast<const TGIFDocument*>(source)) {
    ResetDocument();
    header_->CopyFrom(other->header_.get());
    PainterPriority = other->PainterPriority;
    DisplayBackground = other->DisplayBackground;
    DisplayFlags = other->DisplayFlags;
    Settings.ReductionChoice = other->Settings.ReductionChoice;
    Settings.DitherChoice = other->Settings.DitherChoice;
    ShownFrame = other->ShownFrame;
    // The other document's handlers are borrowed so that its listeners hear this copy's progress
    // and warnings.
    OnProgress = other->OnProgress;
    WarningHandler = other->WarningHandler;
    // The guard's destructor clears both handlers when this branch is left, by return or by throw.
    // The document therefore ends the copy with no progress or warning handler, and any handlers
    // it had before are not restored.
    struct DropHandlers {
      TGIFDocument& document;
      ~DropHandlers() {
        document.OnProgress = nullptr;
        document.WarningHandler = nullptr;
      }
    } dropHandlers{*this};
    const std::int32_t n = other->FrameCount();
    ReportProgress(this, psStarting, 0, false, TRect{}, "Copying...");
    try {
      for (std::int32_t i = 0; i < n; ++i) {
        auto frame = std::make_unique<TGIFSubImage>(this);
        // Each frame is copied into a new frame owned by this document, so the source's frames
        // stay with the source.
        frame->CopyFrom(other->FrameAt(i));
        AppendFrame(std::move(frame));
        ReportProgress(this, psRunning, RoundedPercent(i + 1, n), false, TRect{}, "Copying...");
      }
    } catch (...) {
      ReportProgress(this, psEnding, 0, true, TRect{}, "Copying...");
      throw;
    }
    ReportProgress(this, psEnding, 100, true, TRect{}, "Copying...");
    return;
  }
  if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) {
    ResetDocument();
    auto frame = std::make_unique<TGIFSubImage>(this);
    // ResetDocument has already run, so a failed import leaves the document empty.
    try {
      frame->CopyFrom(graphic);
    } catch (const EConvertError&) {
      frame.reset();
      RaiseCannotAssign(source);
    }
    AppendFrame(std::move(frame));
    return;
  }
  RaiseCannotAssign(source);
}

void TGIFDocument::CopyInto(TPersistent& destination) const {
  // Only a raster could take a document, as its first frame drawn; drawing belongs to the
  // display side, which this library leaves out.
  TPersistent::AssignTo(destination);
}

void TGIFDocument::ReportWarning(const TPersistent* sender, std::uint8_t severity,
                                 const std::string& text) {
  if (WarningHandler) WarningHandler(sender, severity, text);
}

void TGIFDocument::ReportProgress(const TPersistent* sender, TProgressStage stage,
                                  std::int32_t percent, bool redrawNow, const TRect& rect,
                                  const std::string& message) {
  // The percentage is narrowed to a byte; callers pass values from 0 to 100.
  if (OnProgress)
    OnProgress(sender, stage, static_cast<std::uint8_t>(percent), redrawNow, rect, message);
}

void TGIFDocument::NotifyChanged() {
  // The flag is set before the callback, so OnChange already sees WasModified as true.
  wasModified_ = true;
  if (OnChange) OnChange(*this);
}

GIFFormatVersion TGIFDocument::DocumentVersion() const {
  // An empty document reports NoVersion. The loop stops at the first frame that needs Version89a,
  // which is treated as the highest version.
  GIFFormatVersion version = NoVersion;
  for (std::int32_t i = 0; i < FrameCount(); ++i) {
    version = std::max(version, FrameAt(i)->RequiredVersion());
    if (version == Version89a) break;
  }
  return version;
}

std::int32_t TGIFDocument::DocumentColorDepth() const {
  // Example: a global depth of 4 and frames with local depths 8 and 2 give 8.
  std::int32_t depth = header_->GlobalColorDepth();
  for (std::int32_t i = 0; i < FrameCount(); ++i)
    depth = std::max(depth, FrameAt(i)->LocalColorDepth());
  return depth;
}

std::int32_t TGIFDocument::DocumentIndexBits() const {
  std::int32_t bits = header_->GlobalIndexBits();
  for (std::int32_t i = 0; i < FrameCount(); ++i)
    bits = std::max(bits, FrameAt(i)->LocalIndexBits());
  return bits;
}

void TGIFDocument::SetDocumentPalette(std::unique_ptr<TPalette> palette) {
  // Clearing a palette that is already absent is a no-op. Any other call marks the palette as
  // modified and drops the cached rendering, even when the same palette is set again.
  if (!palette && !documentPalette_) return;
  documentPalette_ = std::move(palette);
  paletteModified_ = true;
  DropCachedRendering();
}

}  // namespace leafloom

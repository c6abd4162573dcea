#pragma once
// The in-memory GIF document: a header, an ordered list of frames and the settings that decide
// how rasters become frames and how frames are compressed.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gif/document/DocumentSettings.h"
#include "gif/document/Header.h"
#include "gif/document/Item.h"
#include "gif/document/SubImage.h"
#include "gif/stream/RecordReader.h"
#include "platform/Persistent.h"
#include "platform/Rect.h"

namespace leafloom {

class TBitmap;
class TPalette;
class TGIFPainter;

/// The document's frames.
class TGIFDocumentList : public TGIFList {
 public:
  explicit TGIFDocumentList(TGIFDocument* owner) : TGIFList(owner) {}
  std::string ClassName() const override { return "TGIFDocumentList"; }
  TGIFSubImage* FrameAt(std::int32_t index) const {
    return static_cast<TGIFSubImage*>(ItemAt(index));
  }
  /// Writes every frame, reporting "Saving..." progress after each one.
  void SaveToStream(TStream& stream) override;
};

/// (sender, stage, percent done, redraw now, rectangle, message)
using TProgressHandler =
    std::function<void(const TPersistent* sender, TProgressStage stage, std::uint8_t percent,
                       bool redrawNow, const TRect& rect, const std::string& message)>;
/// (sender, severity, text)
using TWarningHandler =
    std::function<void(const TPersistent* sender, std::uint8_t severity, const std::string& text)>;

class TGIFDocument : public TGraphic {
 public:
  TGIFDocument();
  ~TGIFDocument() override;
  TGIFDocument(const TGIFDocument&) = delete;
  TGIFDocument& operator=(const TGIFDocument&) = delete;

  std::string ClassName() const override { return "TGIFDocument"; }
  bool Empty() const override { return frames_->ItemCount() == 0; }
  bool IsEmpty() const { return Empty(); }
  int Width() const override { return LogicalWidth(); }
  int Height() const override { return LogicalHeight(); }
  std::int32_t LogicalWidth() const { return header_->ScreenDescriptor().LogicalWidth; }
  std::int32_t LogicalHeight() const { return header_->ScreenDescriptor().LogicalHeight; }
  /// Raises "Image width too small for contained frames" below a frame's right edge and
  /// "Range check error" outside 0 to 65535; the size is then unchanged.
  void SetLogicalWidth(std::int32_t value);
  /// As SetLogicalWidth, with "Image height too small for contained frames".
  void SetLogicalHeight(std::int32_t value);

  /// Takes the frame over unchanged; returns its index.
  std::int32_t AppendFrame(std::unique_ptr<TGIFSubImage> frame);
  /// Imports any graphic as a new frame (discarded when the import fails); returns its index.
  std::int32_t AppendFrame(const TGraphic& source);
  /// A graphic is imported; a frame is adopted (the document takes ownership of it); anything
  /// else raises "Object type not supported for operation".
  std::int32_t AppendFrame(TPersistent* source);
  TGIFSubImage* FrameAt(std::int32_t index) const { return frames_->FrameAt(index); }
  std::int32_t FrameCount() const { return frames_->ItemCount(); }
  TGIFDocumentList& Frames() { return *frames_; }
  TGIFHeader& DocumentHeader() { return *header_; }
  TGIFGlobalColorMap& GlobalTable() const { return header_->GlobalTable(); }

  /// Drops every frame and the global table; the screen becomes 0 x 0.
  void ResetDocument();

  /// Header, frames, trailer, with "Saving..." progress. Raises "Unsupported GIF version" for a
  /// document without frames.
  void SaveToStream(TStream& stream);
  /// Writes through a temporary file that takes the final name only after a complete save.
  /// Raises "Cannot create file "%s". %s".
  void WriteToFile(const std::string& fileName);

  /// Replaces what the document holds by a GIF stream read from the stream's position, with
  /// "Loading..." progress; each image becomes a frame with the extensions in front of it,
  /// and extensions after the last image a frame of no image. The stream's bytes after the
  /// trailer are not read. What the reader goes on after is reported through ReportWarning;
  /// what it cannot go on after raises GIFException, and the document is then reset. Beyond
  /// what GIFRecordReader raises (it reads extensions strictly): "Document too large: more
  /// than N bytes to hold" past LoadLimits.MostDocumentBytes.
  void LoadFromStream(TStream& stream);
  /// LoadFromStream of a file; raises the file system's error when it cannot be opened.
  void LoadFromFile(const std::string& fileName);
  /// What a load may hold.
  ReaderLimits LoadLimits;

  void Assign(const TPersistent* source) override { CopyFrom(source); }
  void CopyFrom(const TPersistent* source);
  void CopyInto(TPersistent& destination) const;

  void ReportWarning(const TPersistent* sender, std::uint8_t severity, const std::string& text);
  void ReportProgress(const TPersistent* sender, TProgressStage stage, std::int32_t percent,
                      bool redrawNow, const TRect& rect, const std::string& message);
  void NotifyChanged();

  GIFFormatVersion DocumentVersion() const;
  std::int32_t DocumentColorDepth() const;
  std::int32_t DocumentIndexBits() const;

  TPalette* DocumentPalette() const { return documentPalette_.get(); }
  /// Replaces the display palette (none drops it).
  void SetDocumentPalette(std::unique_ptr<TPalette> palette);
  void MarkPaletteModified() { paletteModified_ = true; }
  bool PaletteModified() const { return paletteModified_; }
  TBitmap* CachedRendering() const { return cachedRendering_.get(); }
  bool WasModified() const { return wasModified_; }

  /// What frames read while importing and writing.
  TGIFDocumentSettings Settings;
  // Display settings, kept so that a document carries its full state.
  std::uint16_t DisplayFlags = 0x060F;
  std::uint8_t PainterPriority = 3;
  std::int32_t AnimationPercent = 100;
  TColorValue DisplayBackground = kNoColor;
  std::int32_t ShownFrame = -1;

  TWarningHandler WarningHandler;
  TProgressHandler OnProgress;
  std::function<void(TGIFDocument&)> OnChange;

 protected:
  void AssignTo(TPersistent& destination) const override { CopyInto(destination); }

 private:
  void DropCachedRendering();
  void StopPainters();

  std::unique_ptr<TGIFDocumentList> frames_;
  std::unique_ptr<TGIFHeader> header_;
  std::unique_ptr<TPalette> documentPalette_;
  struct PainterSlots {
    std::mutex Lock;
    std::vector<TGIFPainter*> Painters;  // display painters; none unless the document is drawn
  } painterList_;
  TGIFPainter* activePainter_ = nullptr;
  std::unique_ptr<TBitmap> cachedRendering_;
  bool wasModified_ = false;
  bool paletteModified_ = false;
};

}  // namespace leafloom

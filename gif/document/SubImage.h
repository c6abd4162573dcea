#pragma once
// One frame of a GIF document: its place on the logical screen, its colour indices, its own
// colour table and the extension blocks written in front of it.

#include <cstdint>
#include <memory>

#include "gif/document/ColorMap.h"
#include "gif/document/Extension.h"
#include "gif/document/Item.h"
#include "platform/Rect.h"

namespace leafloom {

class TBitmap;
class TGraphic;
class TPalette;
class TDIBReader;

/// The image descriptor as it stands in the stream.
#pragma pack(push, 1)
struct TGIFImageDescriptor {
  std::uint8_t Separator = 0x2C;
  std::uint16_t Left = 0;
  std::uint16_t Top = 0;
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  std::uint8_t Flags = 0;  ///< 7 local table, 6 interlace, 5 sorted, 2-0 table size
};
#pragma pack(pop)
static_assert(sizeof(TGIFImageDescriptor) == 10);

class TGIFSubImage : public TGIFItem {
 public:
  explicit TGIFSubImage(TGIFDocument* owner);
  /// Leaves the document's frame list first.
  ~TGIFSubImage() override;
  std::string ClassName() const override { return "TGIFSubImage"; }

  /// Self: nothing; none: ResetFrame; another frame: a copy (extensions through their stream
  /// form); a graphic: the raster import; otherwise "Cannot assign a %s to a %s".
  void CopyFrom(const TPersistent* source) override;
  GIFFormatVersion RequiredVersion() const override;
  /// Extensions, then (unless blank) descriptor, local table and image data.
  void SaveToStream(TStream& stream) override;
  /// What SaveToStream writes after the extensions: nothing for a blank frame, else the
  /// descriptor, the local table and the image data.
  void SaveImageToStream(TStream& stream);
  /// A frame alone is not read from a stream (it would need the document's screen and global
  /// table): TGIFDocument::LoadFromStream reads frames. Raises "Abstract Error".
  void LoadFromStream(TStream& stream) override;
  /// Takes the place, flags and local table of an image as a stream held it, without placing
  /// it on the screen, and allocates its zero-filled pixels; the caller decodes into Pixels().
  void LoadRecord(const ImageRecord& image);

  /// Destroys extensions, colours and pixels; the frame becomes 0 x 0 at its old position.
  void ResetFrame();

  std::int32_t FrameLeft() const { return descriptor_.Left; }
  std::int32_t FrameTop() const { return descriptor_.Top; }
  std::int32_t FrameWidth() const { return descriptor_.Width; }
  std::int32_t FrameHeight() const { return descriptor_.Height; }
  /// Each setter places the frame anew; values outside 0 to 65535 raise "Range check error".
  void SetFrameLeft(std::int32_t value);
  void SetFrameTop(std::int32_t value);
  void SetFrameWidth(std::int32_t value);
  void SetFrameHeight(std::int32_t value);
  /// Stores the place; a new size discards the pixels for a zero-filled buffer. Grows the
  /// document's logical screen around the frame, warning when it was not empty.
  void PlaceFrame(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height);
  TRect FrameBounds() const;
  const TGIFImageDescriptor& FrameDescriptor() const { return descriptor_; }
  std::uint8_t FrameFlags() const { return descriptor_.Flags; }
  /// Sets the stored flags; RefreshFrameFlags rebuilds them before writing.
  void SetFrameFlags(std::uint8_t flags) { descriptor_.Flags = flags; }
  bool Interlaced() const { return (descriptor_.Flags & 0x40) != 0; }

  bool IsBlank() const;
  std::uint8_t* Pixels() { return pixels_.get(); }
  const std::uint8_t* Pixels() const { return pixels_.get(); }
  std::int32_t PixelBytes() const { return pixelBytes_; }
  /// A zero-filled buffer of width x height bytes (none for an empty frame).
  void AllocatePixels();
  void ReleasePixels();
  /// Raises "Image is empty" when no buffer can exist.
  void RequirePixels();
  /// Raises "Invalid pixel coordinates" outside the frame, "Image is empty" for a 0-wide frame.
  std::uint8_t* RowAt(std::int32_t y);
  std::uint8_t PixelAt(std::int32_t x, std::int32_t y);
  /// Rewrites every pixel p to map[p] and follows the transparent index along.
  void RemapPixels(const TIndexMap& map);

  TGIFLocalColorMap& LocalTable() { return *localTable_; }
  const TGIFLocalColorMap& LocalTable() const { return *localTable_; }
  /// The local table when it has entries, else the document's global table when that has
  /// entries, else the (empty) local table.
  TGIFColorMap& ActiveTable() const;
  std::int32_t LocalIndexBits() const { return localTable_->IndexBits(); }
  std::int32_t LocalColorDepth() const { return LocalIndexBits() - 1; }
  void RefreshFrameFlags();
  /// Compresses the pixels with the encoder the document's EncoderChoice selects.
  void WriteImageData(TStream& stream);
  /// The frame's image as the stream holds it, with the flags as stored (RefreshFrameFlags
  /// first for what SaveToStream writes); it borrows the pixels and the local table.
  ImageRecord Record() const;

  TGIFExtensionList& Extensions() { return *extensions_; }
  const TGIFExtensionList& Extensions() const { return *extensions_; }
  bool IsTransparent() const { return isTransparent_; }
  void SetIsTransparent(bool on) { isTransparent_ = on; }
  /// The frame's first graphic control extension, not owned; none when it has none.
  TGIFGraphicControlExtension* ControlBlock() const { return controlBlock_; }
  void SetControlBlock(TGIFGraphicControlExtension* block) { controlBlock_ = block; }

  TBitmap* CachedBitmap() const { return cachedBitmap_.get(); }
  void SetCachedBitmap(std::unique_ptr<TBitmap> bitmap);
  TBitmap* CachedMask() const { return cachedMask_.get(); }
  bool MaskStale() const { return maskStale_; }
  TPalette* CachedPalette() const { return cachedPalette_.get(); }
  void DropCachedBitmap();
  void DropCachedMask();
  /// Takes the display palette (or none); a cached bitmap drawn with another palette goes.
  void ReplaceDisplayPalette(std::unique_ptr<TPalette> palette);

 private:
  friend class TGIFDocument;
  /// Moves the frame, its extension list and its extensions to another document.
  void SetDocument(TGIFDocument* document);
  void CopyFrame(const TGIFSubImage& source);

  // The raster import lives in SubImageImport.cpp, over the row readers of RasterRows.h.
  /// Imports any graphic of the picture framework (rasters, icons, metafiles, documents).
  void ImportGraphic(const TGraphic& source);
  /// Imports the graphic a picture container holds; false when source is no container.
  bool ImportContainer(const TPersistent& source);
  /// The row readers of the four formats a frame imports, into its pixels and local table.
  void ImportRows1(std::uint8_t* pixels, TDIBReader& reader);
  void ImportRows4(std::uint8_t* pixels, TDIBReader& reader);
  void ImportRows8(std::uint8_t* pixels, TDIBReader& reader);
  void ImportRows24(std::uint8_t* pixels, TDIBReader& reader);
  /// "Converting..." progress once per 32 rows.
  void ReportImportRow(std::int32_t row);
  /// Makes the pixels set in the mask transparent through an added black entry.
  void ApplyMaskTransparency(TBitmap& mask);
  /// "Converting..." progress through the document, with this frame as sender.
  void ReportImportProgress(TProgressStage stage, std::int32_t percent, bool redraw);

  std::unique_ptr<TBitmap> cachedBitmap_;
  std::unique_ptr<TBitmap> cachedMask_;
  bool maskStale_ = true;
  std::unique_ptr<TPalette> cachedPalette_;
  std::unique_ptr<std::uint8_t[]> pixels_;
  std::int32_t pixelBytes_ = 0;
  std::unique_ptr<TGIFLocalColorMap> localTable_;
  TGIFImageDescriptor descriptor_;
  std::unique_ptr<TGIFExtensionList> extensions_;
  bool isTransparent_ = false;
  TGIFGraphicControlExtension* controlBlock_ = nullptr;
};

}  // namespace leafloom

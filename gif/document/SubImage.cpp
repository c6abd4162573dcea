/*
 * Holds one GIF frame: a packed image descriptor in stream layout, a byte-per-pixel index buffer
 * of width x height, a local colour table, an extension list, and a cached display bitmap, mask
 * and palette. Every size change passes through PlaceFrame, which drops the caches, swaps in a
 * zero-filled buffer and, inside a document, grows the document's logical screen around the frame.
 * Saving writes the extensions, then rebuilds the descriptor flags from the local table and writes
 * a Record that borrows the pixels. Frames are read through the document via LoadRecord, and
 * CopyFrom picks a frame copy, raster import or picture container by the source's type.
 */
#include "gif/document/SubImage.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "gif/document/Document.h"
#include "platform/Bitmap.h"
#include "platform/Checked.h"
#include "platform/Errors.h"
#include "platform/Palette.h"

namespace leafloom {

// The descriptor's 16-bit fields are kept as they are, so its packed bytes match the stream's
// little-endian layout only on a little-endian machine.
static_assert(std::endian::native == std::endian::little,
              "records are held in their stream layout");

TGIFSubImage::TGIFSubImage(TGIFDocument* owner)
    : TGIFItem(owner),
      localTable_(std::make_unique<TGIFLocalColorMap>(this)),
      extensions_(std::make_unique<TGIFExtensionList>(owner, this)) {}

TGIFSubImage::~TGIFSubImage() {
  LeaveList();
  // A frame on its way out no longer places itself on the document's screen: a loaded frame
  // may stand beyond the screen, and growing the screen around it here would raise from a
  // destructor when another frame stands further out.
  SetDocument(nullptr);
  // ResetFrame sets the size through PlaceFrame, so the document must already be cleared on the
  // line above or the screen would be grown from here.
  ResetFrame();
  extensions_.reset();
  localTable_.reset();
  cachedPalette_.reset();
}

void TGIFSubImage::SetDocument(TGIFDocument* document) {
  SetOwnerDocument(document);
  extensions_->SetDocument(document);
  // The list and each of its extensions carry their own document pointer, so each one is moved.
  for (std::int32_t i = 0; i < extensions_->ItemCount(); ++i)
    extensions_->ItemAt(i)->SetOwnerDocument(document);
}

void TGIFSubImage::ResetFrame() {
  extensions_->ClearItems();
  localTable_->DropAllEntries();
  ReleasePixels();
  // Height goes to 0 first, so the width change that follows also finds a zero size and no buffer
  // is allocated; left and top are kept.
  SetFrameHeight(0);
  SetFrameWidth(0);
  isTransparent_ = false;
  // The block pointed into the extension list that ClearItems has just emptied.
  controlBlock_ = nullptr;
  DropCachedBitmap();
  DropCachedMask();
}

void TGIFSubImage::SetFrameLeft(std::int32_t value) {
  PlaceFrame(RangeChecked<std::uint16_t>(value), descriptor_.Top, descriptor_.Width,
             descriptor_.Height);
}

void TGIFSubImage::SetFrameTop(std::int32_t value) {
  PlaceFrame(descriptor_.Left, RangeChecked<std::uint16_t>(value), descriptor_.Width,
             descriptor_.Height);
}

void TGIFSubImage::SetFrameWidth(std::int32_t value) {
  PlaceFrame(descriptor_.Left, descriptor_.Top, RangeChecked<std::uint16_t>(value),
             descriptor_.Height);
}

void TGIFSubImage::SetFrameHeight(std::int32_t value) {
  PlaceFrame(descriptor_.Left, descriptor_.Top, descriptor_.Width,
             RangeChecked<std::uint16_t>(value));
}

void TGIFSubImage::PlaceFrame(std::uint16_t left, std::uint16_t top, std::uint16_t width,
                              std::uint16_t height) {
  // Taken before the fields are overwritten. A move alone keeps the pixels and caches.
  const bool resized = width != descriptor_.Width || height != descriptor_.Height;
  descriptor_.Left = left;
  descriptor_.Top = top;
  descriptor_.Width = width;
  descriptor_.Height = height;
  if (resized) {
    DropCachedBitmap();
    DropCachedMask();
    // The old indices are not carried over: resizing 10 x 10 to 10 x 12 yields 120 zero bytes.
    ReleasePixels();
    AllocatePixels();
  }
  TGIFDocument* document = OwnerDocument();
  if (document == nullptr) return;
  bool warned = false;
  // Summed in 32 bits so the edge cannot wrap: left 65000 and width 1000 give 66000, not 464.
  const std::int32_t right = std::int32_t{left} + width;
  const std::int32_t bottom = std::int32_t{top} + height;
  // A screen width of 0 is grown silently; a set one warns. A width of 100 with left 50 and width
  // 80 gives right 130, warns, and the screen becomes 130 wide.
  if (document->LogicalWidth() < right) {
    if (document->LogicalWidth() >= 1) {
      ReportWarning(kWarningSeverity, "Image width too small for contained frames");
      warned = true;
    }
    document->SetLogicalWidth(right);
  }
  if (document->LogicalHeight() < bottom) {
    if (document->LogicalHeight() > 0) {
      ReportWarning(kWarningSeverity, "Image height too small for contained frames");
      warned = true;
    }
    document->SetLogicalHeight(bottom);
  }
  // One summary warning, whichever of the two edges was too small.
  if (warned) ReportWarning(kWarningSeverity, "Image exceeds Logical Screen size");
}

TRect TGIFSubImage::FrameBounds() const {
  // Right and bottom lie one past the last column and row.
  return TRect{descriptor_.Left, descriptor_.Top, descriptor_.Left + descriptor_.Width,
               descriptor_.Top + descriptor_.Height};
}

bool TGIFSubImage::IsBlank() const {
  // A frame with a size but no buffer also counts as blank.
  return !pixels_ || pixelBytes_ == 0 || descriptor_.Height == 0 || descriptor_.Width == 0;
}

void TGIFSubImage::AllocatePixels() {
  ReleasePixels();
  // Two 16-bit sides can multiply past the 32-bit range (65535 x 65535), hence the checked
  // product.
  const std::int32_t size = CheckedMul<std::int32_t>(descriptor_.Height, descriptor_.Width);
  // A zero-area frame keeps no buffer and a byte count of 0.
  if (size != 0) pixels_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
  pixelBytes_ = size;
}

void TGIFSubImage::ReleasePixels() {
  pixels_.reset();
  pixelBytes_ = 0;
}

void TGIFSubImage::RequirePixels() {
  if (!pixels_) AllocatePixels();
  if (pixelBytes_ == 0) RaiseGifError("Image is empty");
}

std::uint8_t* TGIFSubImage::RowAt(std::int32_t y) {
  // The row is checked before any buffer is made, so on a frame of height 0 every y is rejected.
  if (y < 0 || y > FrameHeight() - 1) RaiseGifError("Invalid pixel coordinates");
  RequirePixels();
  // Rows lie back to back, width bytes each; the offset is widened before multiplying.
  return pixels_.get() + static_cast<std::ptrdiff_t>(y) * FrameWidth();
}

std::uint8_t TGIFSubImage::PixelAt(std::int32_t x, std::int32_t y) {
  if (x < 0 || x > FrameWidth() - 1) RaiseGifError("Invalid pixel coordinates");
  return RowAt(y)[x];
}

void TGIFSubImage::RemapPixels(const TIndexMap& map) {
  std::uint8_t* p = pixels_.get();
  // With no buffer the byte count is 0 and nothing is read. The transparent entry goes through the
  // same map, so a pixel 3 mapped to 7 stays transparent when entry 3 becomes 7.
  for (std::int32_t i = 0; i < pixelBytes_; ++i) p[i] = map[p[i]];
  if (isTransparent_ && controlBlock_ != nullptr)
    controlBlock_->SetTransparentEntry(map[controlBlock_->TransparentEntry()]);
}

TGIFColorMap& TGIFSubImage::ActiveTable() const {
  if (localTable_->ColorCount() > 0) return *localTable_;
  TGIFDocument* document = OwnerDocument();
  if (document != nullptr && document->GlobalTable().ColorCount() > 0)
    return document->GlobalTable();
  return *localTable_;
}

GIFFormatVersion TGIFSubImage::RequiredVersion() const {
  // A sorted local table alone needs 89a; the loop stops once 89a is reached.
  GIFFormatVersion version = localTable_->SortedByUse() ? Version89a : Version87a;
  for (std::int32_t i = 0; i < extensions_->ItemCount() && version < Version89a; ++i)
    version = std::max(version, extensions_->ItemAt(i)->RequiredVersion());
  return version;
}

void TGIFSubImage::RefreshFrameFlags() {
  if (localTable_->ColorCount() == 0) {
    // Without a table only bits 6, 4 and 3 survive: 0xFF becomes 0x58.
    descriptor_.Flags &= 0x58;
  } else {
    std::uint8_t flags = 0x80;
    if (localTable_->SortedByUse()) flags |= 0x20;
    // The low three bits hold IndexBits minus 1: a table with IndexBits 4 gives 0x80 | 3 = 0x83.
    flags |= static_cast<std::uint8_t>((LocalIndexBits() - 1) & 7);
    descriptor_.Flags = flags;
  }
}

void TGIFSubImage::SaveToStream(TStream& stream) {
  extensions_->SaveToStream(stream);
  SaveImageToStream(stream);
}

void TGIFSubImage::SaveImageToStream(TStream& stream) {
  // A blank frame writes no descriptor or data, though SaveToStream has already written its
  // extensions.
  if (IsBlank()) return;
  RefreshFrameFlags();
  WriteImage(stream, Record());
}

ImageRecord TGIFSubImage::Record() const {
  ImageRecord image;
  image.Place = ImagePlacement{
      descriptor_.Left,   descriptor_.Top, descriptor_.Width,
      descriptor_.Height, Interlaced(),    static_cast<std::uint8_t>(descriptor_.Flags & 0x18)};
  image.LocalTable = localTable_->Record();
  if (pixels_) image.Indices = {pixels_.get(), static_cast<std::size_t>(pixelBytes_)};
  if (localTable_->ColorCount() > 0) {
    image.IndexBits = LocalIndexBits();
    image.ColorLimit = localTable_->ColorCount();
  } else {
    // Without a table of its own the frame is coded with the whole document's index bits.
    image.IndexBits = OwnerDocument() != nullptr ? OwnerDocument()->DocumentIndexBits() : 0;
    // The limit is 2 to the index bits: 8 bits allow 256 colours; with no document the bits are 0
    // and the limit is 1.
    image.ColorLimit = 1 << image.IndexBits;
  }
  image.Encoder =
      OwnerDocument() != nullptr ? OwnerDocument()->Settings.EncoderChoice : LZWEncoding;
  return image;
}

void TGIFSubImage::WriteImageData(TStream& stream) { leafloom::WriteImageData(stream, Record()); }

void TGIFSubImage::LoadFromStream(TStream&) { throw EAbstractError(); }

void TGIFSubImage::LoadRecord(const ImageRecord& image) {
  const ColorTableRecord& table = image.LocalTable;
  descriptor_.Left = image.Place.Left;
  descriptor_.Top = image.Place.Top;
  descriptor_.Width = image.Place.Width;
  descriptor_.Height = image.Place.Height;
  descriptor_.Flags = static_cast<std::uint8_t>(
      (table.Present() ? 0x80 | (table.IndexBits() - 1) : 0) | (image.Place.Interlaced ? 0x40 : 0) |
      (table.Sorted ? 0x20 : 0) | image.Place.ReservedBits);
  localTable_->LoadRecord(table);
  // The descriptor is set directly, not through PlaceFrame, so the screen is left alone.
  AllocatePixels();
}

void TGIFSubImage::CopyFrom(const TPersistent* source) {
  if (source == this) return;
  if (source == nullptr) {
    ResetFrame();
    return;
  }
  // A frame is tested before the general graphic case; a picture container comes last, and
  // anything else raises.
  if (const auto* frame = dynamic_cast<const TGIFSubImage*>(source)) {
    CopyFrame(*frame);
    return;
  }
  if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) {
    ImportGraphic(*graphic);
    return;
  }
  if (ImportContainer(*source)) return;
  throw EConvertError::CannotAssign(source->ClassName(), ClassName());
}

void TGIFSubImage::CopyFrame(const TGIFSubImage& source) {
  ResetFrame();
  // A blank source leaves this frame reset, at its own old position.
  if (source.IsBlank()) return;
  // Copied directly, so the document's screen is not grown for the copy.
  descriptor_ = source.descriptor_;
  isTransparent_ = source.isTransparent_;
  AllocatePixels();
  // AllocatePixels has just sized the buffer from the copied descriptor, to the source's width x
  // height.
  std::memcpy(pixels_.get(), source.pixels_.get(), static_cast<std::size_t>(pixelBytes_));
  localTable_->CopyFrom(source.localTable_.get());
  for (std::int32_t i = 0; i < source.extensions_->ItemCount(); ++i)
    extensions_->AppendRecord(source.extensions_->ExtensionAt(i)->Record());
  // The cached bitmap is copied; the mask is not, and stays marked stale from ResetFrame.
  if (source.cachedBitmap_) cachedBitmap_ = std::make_unique<TBitmap>(*source.cachedBitmap_);
}

void TGIFSubImage::SetCachedBitmap(std::unique_ptr<TBitmap> bitmap) {
  cachedBitmap_ = std::move(bitmap);
}

void TGIFSubImage::DropCachedBitmap() { cachedBitmap_.reset(); }

void TGIFSubImage::DropCachedMask() {
  cachedMask_.reset();
  // Marks the mask as needing to be rebuilt.
  maskStale_ = true;
}

void TGIFSubImage::ReplaceDisplayPalette(std::unique_ptr<TPalette> palette) {
  // Handing back the pointer already held, or none while none is held, changes nothing.
  if (palette.get() == cachedPalette_.get()) return;
  cachedPalette_ = std::move(palette);
  if (!cachedBitmap_) return;
  const std::unique_ptr<TPalette> shown = cachedBitmap_->CreatePalette();
  // Two missing palettes or equal entry lists mean the cached bitmap already shows the new colours
  // and is kept.
  const bool same =
      (shown == nullptr && cachedPalette_ == nullptr) ||
      (shown != nullptr && cachedPalette_ != nullptr &&
       std::equal(shown->Entries().begin(), shown->Entries().end(),
                  cachedPalette_->Entries().begin(), cachedPalette_->Entries().end()));
  if (same) return;
  // Otherwise the bitmap is dropped, and the document is told its palette changed.
  DropCachedBitmap();
  if (TGIFDocument* document = OwnerDocument()) {
    document->MarkPaletteModified();
    document->NotifyChanged();
  }
}

}  // namespace leafloom

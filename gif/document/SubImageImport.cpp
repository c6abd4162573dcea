// Filling a frame from a raster or any other graphic: the frame keeps a raster of its own (a
// copy, or the source reduced to a palette), takes that raster's colours into its local table
// and its indices into its pixel buffer, with the row readers the page workers use.

#include <cstdint>
#include <memory>
#include <utility>

#include "colour/DIB.h"
#include "gif/document/Document.h"
#include "gif/document/SubImage.h"
#include "gif/screen/RasterRows.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Graphics.h"

namespace leafloom {

namespace {

constexpr const char* kConverting = "Converting...";

// Rows report progress once per 32 rows, as a rounded share of the height.
bool IsProgressRow(std::int32_t row) { return (row & 31) == 0; }
std::int32_t RowPercent(std::int32_t row, std::int32_t height) {
  // Rounded to the nearest percent in 64 bits: row 32 of 48 gives (3200 + 24) / 48 = 67.
  return static_cast<std::int32_t>((std::int64_t{row} * 100 + height / 2) / height);
}

void RenderToRaster(TBitmap& raster, const TGraphic& graphic) {
  raster.SetHeight(graphic.Height());
  raster.SetWidth(graphic.Width());
  // The graphic is drawn at the origin into a 24-bit raster of its own size.
  raster.SetPixelFormat(TPixelFormat::Bits24);
  graphic.Draw(raster, 0, 0);
}

void RenderOnBackground(TBitmap& raster, const TGraphic& graphic, std::uint32_t color) {
  raster.SetSize(graphic.Width(), graphic.Height());
  raster.SetPixelFormat(TPixelFormat::Bits24);
  // The fill shows through wherever the graphic draws nothing.
  raster.Fill(color);
  graphic.Draw(raster, 0, 0);
}

// Tries one way of turning the graphic into a raster and, when that fails, the other.
void RasterizeGraphic(TBitmap& raster, const TGraphic& graphic, bool renderFirst) {
  const auto copy = [&] { raster.Assign(&graphic); };
  const auto render = [&] { RenderToRaster(raster, graphic); };
  try {
    renderFirst ? render() : copy();
  } catch (const Exception&) {
    // A failed first attempt leaves an empty raster before the second; a failure there propagates.
    raster = TBitmap();
    renderFirst ? copy() : render();
  }
}

}  // namespace

void TGIFSubImage::ReportImportProgress(TProgressStage stage, std::int32_t percent, bool redraw) {
  // Without a document no progress is reported.
  if (TGIFDocument* document = OwnerDocument())
    document->ReportProgress(this, stage, percent, redraw, TRect{}, kConverting);
}

void TGIFSubImage::ImportGraphic(const TGraphic& source) {
  if (const auto* raster = dynamic_cast<const TBitmap*>(&source)) {
    ResetFrame();
    // An empty raster leaves the frame reset at 0 x 0.
    if (raster->Empty()) return;
    // Width is set first while the height is still 0, so only the height change allocates the
    // width x height buffer and grows the screen.
    SetFrameWidth(raster->Width());
    SetFrameHeight(raster->Height());

    // Without a document the default settings choose reduction and dithering.
    const TGIFDocumentSettings settings =
        OwnerDocument() != nullptr ? OwnerDocument()->Settings : TGIFDocumentSettings{};
    // Indices are read from the raster KeptRaster returns and keeps as the cached bitmap, not from
    // the source.
    SetCachedBitmap(KeptRaster(
        *raster, {settings.ReductionChoice, settings.DitherChoice, settings.QuantizerBits}));
    // Placing the frame at its new size has just allocated the zero-filled buffer; a second
    // allocation of a large frame would only cost page faults.
    if (Pixels() == nullptr || PixelBytes() != FrameWidth() * FrameHeight()) AllocatePixels();
    ReportImportProgress(psStarting, 0, false);
    const auto redraw = [this] {
      return OwnerDocument() != nullptr && OwnerDocument()->PaletteModified();
    };
    try {
      {
        // Any format besides 1, 4 and 8 bits is read as 24-bit.
        const TPixelFormat format = ImportFormat(CachedBitmap()->PixelFormat());
        TDIBReader reader(*CachedBitmap(), format);
        switch (format) {
          case TPixelFormat::Bits1:
            ImportRows1(Pixels(), reader);
            break;
          case TPixelFormat::Bits4:
            ImportRows4(Pixels(), reader);
            break;
          case TPixelFormat::Bits8:
            ImportRows8(Pixels(), reader);
            break;
          default:
            ImportRows24(Pixels(), reader);
            break;
        }
      }
      // The mask comes from the source raster and marks its transparent pixels.
      if (raster->Transparent()) {
        TBitmap mask = raster->CreateMask();
        ApplyMaskTransparency(mask);
      }
    } catch (...) {
      // A failed import still ends the progress, at 0 percent, before the exception goes on.
      ReportImportProgress(psEnding, 0, redraw());
      throw;
    }
    ReportImportProgress(psEnding, 100, redraw());
    return;
  }

  // The type is read before the reset, to choose rendering first for icons and metafiles.
  const auto* icon = dynamic_cast<const TIcon*>(&source);
  const auto* metafile = dynamic_cast<const TMetafile*>(&source);
  ResetFrame();
  if (source.Empty()) return;
  TBitmap temporary;
  RasterizeGraphic(temporary, source, icon != nullptr || metafile != nullptr);
  // The raster path resets the frame again and fills it from the rendered raster.
  ImportGraphic(temporary);
  if (icon != nullptr) {
    if (const TBitmap* mask = icon->Mask()) {
      // Copied because mask transparency takes a mutable bitmap.
      TBitmap copy = *mask;
      ApplyMaskTransparency(copy);
    }
  } else if (metafile != nullptr) {
    // Pixels differ between a rendering on white and one on black exactly where the picture
    // leaves the background showing.
    TBitmap onWhite, onBlack;
    RenderOnBackground(onWhite, *metafile, 0xFFFFFF);
    RenderOnBackground(onBlack, *metafile, 0x000000);
    for (std::int32_t y = 0; y < onWhite.Height(); ++y) {
      std::uint8_t* a = onWhite.ScanLine(y);
      const std::uint8_t* b = std::as_const(onBlack).ScanLine(y);
      // XOR gives 0 where both renderings agree and nonzero where the background shows: white 0xFF
      // against black 0x00 gives 0xFF.
      for (std::int32_t i = 0; i < onWhite.RowBytes(); ++i) a[i] ^= b[i];
    }
    ApplyMaskTransparency(onWhite);
  }
}

void TGIFSubImage::ReportImportRow(std::int32_t row) {
  // Rows 0, 32, 64 and so on report.
  if (IsProgressRow(row)) ReportImportProgress(psRunning, RowPercent(row, FrameHeight()), false);
}

void TGIFSubImage::ImportRows1(std::uint8_t* pixels, TDIBReader& reader) {
  // Each reader fills the local table from the raster's colours and the buffer with indices into
  // it, reporting each row.
  ReadRows1(reader, {pixels, FrameWidth(), FrameHeight()}, LocalTable(),
            [this](std::int32_t row) { ReportImportRow(row); });
}

void TGIFSubImage::ImportRows4(std::uint8_t* pixels, TDIBReader& reader) {
  ReadRows4(reader, {pixels, FrameWidth(), FrameHeight()}, LocalTable(),
            [this](std::int32_t row) { ReportImportRow(row); });
}

void TGIFSubImage::ImportRows8(std::uint8_t* pixels, TDIBReader& reader) {
  ReadRows8(reader, {pixels, FrameWidth(), FrameHeight()}, LocalTable(),
            [this](std::int32_t row) { ReportImportRow(row); });
}

void TGIFSubImage::ImportRows24(std::uint8_t* pixels, TDIBReader& reader) {
  ReadRows24(reader, {pixels, FrameWidth(), FrameHeight()}, LocalTable(),
             [this](std::int32_t row) { ReportImportRow(row); });
}

bool TGIFSubImage::ImportContainer(const TPersistent& source) {
  const auto* picture = dynamic_cast<const TPicture*>(&source);
  if (picture == nullptr) return false;
  // The container's graphic goes back through CopyFrom; an absent one resets the frame.
  CopyFrom(picture->Graphic());
  return true;
}

void TGIFSubImage::ApplyMaskTransparency(TBitmap& mask) {
  TGIFLocalColorMap& table = LocalTable();
  table.SortByUse();
  const std::int32_t n = table.ColorCount();
  // An empty table has nothing to mask, and a full one of 256 leaves no index for the added black
  // entry.
  if (n == 0 || n == 256) return;
  const std::int32_t transparent = table.AppendColor(0);
  bool anySet = false;
  {
    TDIBReader reader(mask, TPixelFormat::Bits8);
    // Only the overlap of mask and frame is read; a mask pixel that reads nonzero marks it
    // transparent.
    const std::int32_t height = std::min(FrameHeight(), mask.Height());
    const std::int32_t width = std::min(FrameWidth(), mask.Width());
    for (std::int32_t y = 0; y < height; ++y) {
      const std::uint8_t* bits = reader.GetRow(y);
      std::uint8_t* row = RowAt(y);
      for (std::int32_t x = 0; x < width; ++x)
        if (bits[x] != 0) {
          row[x] = static_cast<std::uint8_t>(transparent);
          anySet = true;
        }
    }
  }
  if (!anySet) {
    // With no masked pixel the added entry is removed again, leaving the table as sorted.
    table.RemoveEntry(transparent);
    return;
  }
  // The transparent index is recorded in a new graphic control extension appended to the frame's
  // list.
  auto control = std::make_unique<TGIFGraphicControlExtension>(this);
  control->SetTransparencyOn(true);
  control->SetTransparentEntry(static_cast<std::uint8_t>(transparent));
  Extensions().AppendExtension(std::move(control));
}

}  // namespace leafloom

// Filling a frame from a raster or any other graphic: the frame keeps a raster of its own (a
// copy, or the source reduced to a palette), takes that raster's colours into its local table
// and its indices into its pixel buffer. The page workers import their rasters with the same
// rows and rules into a plain IndexedImage.

#include "gif/screen/FrameImport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "colour/DIB.h"
#include "colour/Reduction.h"
#include "gif/document/Document.h"
#include "gif/document/SubImage.h"
#include "platform/Bitmap.h"
#include "platform/Checked.h"
#include "platform/Errors.h"
#include "platform/Graphics.h"
#include "platform/Palette.h"

namespace leafloom {

namespace {

constexpr const char* kConverting = "Converting...";

// Rows report progress once per 32 rows, as a rounded share of the height.
bool IsProgressRow(std::int32_t row) { return (row & 31) == 0; }
std::int32_t RowPercent(std::int32_t row, std::int32_t height) {
  return static_cast<std::int32_t>((std::int64_t{row} * 100 + height / 2) / height);
}

void RenderToRaster(TBitmap& raster, const TGraphic& graphic) {
  raster.SetHeight(graphic.Height());
  raster.SetWidth(graphic.Width());
  raster.SetPixelFormat(TPixelFormat::Bits24);
  graphic.Draw(raster, 0, 0);
}

void RenderOnBackground(TBitmap& raster, const TGraphic& graphic, std::uint32_t color) {
  raster.SetSize(graphic.Width(), graphic.Height());
  raster.SetPixelFormat(TPixelFormat::Bits24);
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
    raster = TBitmap();
    renderFirst ? copy() : render();
  }
}

// A colour table under construction for the row importers: a frame's local table, or the
// plain entries of an IndexedImage (TripleTable).
class TripleTable {
 public:
  explicit TripleTable(std::vector<ColorTriple>& entries) : entries_(entries) { entries_.clear(); }
  void TakeSystemPalette(const TPalette* palette) {
    entries_.clear();
    if (palette == nullptr) return;
    PaletteEntry entries[256];
    const std::int32_t n = palette->GetEntries(0, 256, entries);
    for (std::int32_t i = 0; i < n; ++i)
      entries_.push_back(ColorTriple{entries[i].Red, entries[i].Green, entries[i].Blue});
  }
  void TakeDeviceColorTable(const TBitmap& raster) {
    entries_.clear();
    const std::vector<RGBQuad>& table = raster.ColorTable();
    const std::size_t n = std::min<std::size_t>(table.size(), 256);
    for (std::size_t i = 0; i < n; ++i)
      entries_.push_back(ColorTriple{table[i].Red, table[i].Green, table[i].Blue});
  }
  std::int32_t FindOrAppendColor(TColorValue color) {
    const ColorTriple wanted = ColorToTriple(color);
    for (std::size_t i = entries_.size(); i-- > 0;)
      if (entries_[i] == wanted) return static_cast<std::int32_t>(i);
    if (entries_.size() >= 256) RaiseGifError("Color table overflow");
    entries_.push_back(wanted);
    return static_cast<std::int32_t>(entries_.size() - 1);
  }

 private:
  std::vector<ColorTriple>& entries_;
};

// The row readers of the four formats a frame imports: each fills `height` rows of `width`
// indices and the table (a frame's local table, or a TripleTable), calling `progress(row)`
// before every row.
struct RowTarget {
  std::uint8_t* Pixels;
  std::int32_t Width;
  std::int32_t Height;
};

template <class Table, class Progress>
void ReadRows1(TDIBReader& reader, RowTarget to, Table& table, Progress&& progress) {
  table.TakeSystemPalette(reader.Raster().CreatePalette().get());
  std::uint8_t* pixels = to.Pixels;
  for (std::int32_t y = 0; y < to.Height; ++y, pixels += to.Width) {
    progress(y);
    const std::uint8_t* row = reader.GetRow(y);
    for (std::int32_t x = 0; x < to.Width; ++x) pixels[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

template <class Table, class Progress>
void ReadRows4(TDIBReader& reader, RowTarget to, Table& table, Progress&& progress) {
  table.TakeSystemPalette(reader.Raster().CreatePalette().get());
  std::uint8_t* pixels = to.Pixels;
  for (std::int32_t y = 0; y < to.Height; ++y, pixels += to.Width) {
    progress(y);
    const std::uint8_t* row = reader.GetRow(y);
    for (std::int32_t x = 0; x < to.Width; ++x)
      pixels[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
  }
}

template <class Table, class Progress>
void ReadRows8(TDIBReader& reader, RowTarget to, Table& table, Progress&& progress) {
  // Our rasters always keep their colours as a table of their own: every entry is taken, in
  // order, used or not.
  table.TakeDeviceColorTable(reader.Raster());
  std::uint8_t* pixels = to.Pixels;
  for (std::int32_t y = 0; y < to.Height; ++y, pixels += to.Width) {
    progress(y);
    std::memcpy(pixels, reader.GetRow(y), static_cast<std::size_t>(to.Width));
  }
}

template <class Table, class Progress>
void ReadRows24(TDIBReader& reader, RowTarget to, Table& table, Progress&& progress) {
  // Text on a plain background alternates between a few colours: a small ring of recent
  // colours answers most pixels without searching the colour table.
  struct RecentColor {
    TColorValue Value = 0;
    std::int32_t Index = -1;
  };
  std::array<RecentColor, 8> recent{};
  std::size_t cursor = 0;
  std::uint8_t* pixels = to.Pixels;
  for (std::int32_t y = 0; y < to.Height; ++y, pixels += to.Width) {
    progress(y);
    const std::uint8_t* p = reader.GetRow(y);
    for (std::int32_t x = 0; x < to.Width; ++x, p += 3) {
      const TColorValue value = p[2] | (TColorValue{p[1]} << 8) | (TColorValue{p[0]} << 16);
      std::int32_t index = -1;
      std::size_t at = cursor;
      for (int looked = 0; looked < 8 && recent[at].Index >= 0; ++looked, at = (at + 7) & 7)
        if (recent[at].Value == value) {
          index = recent[at].Index;
          cursor = at;
          break;
        }
      if (index < 0) {
        index = table.FindOrAppendColor(value);
        cursor = (cursor + 1) & 7;
        recent[cursor] = {value, index};
      }
      pixels[x] = static_cast<std::uint8_t>(index);
    }
  }
}

// The formats the rows are read in: a paletted raster's own, anything else at 24 bits.
TPixelFormat ImportFormat(TPixelFormat format) {
  return format == TPixelFormat::Bits1 || format == TPixelFormat::Bits4 ||
                 format == TPixelFormat::Bits8
             ? format
             : TPixelFormat::Bits24;
}

bool IsPaletted(TPixelFormat format) {
  return format == TPixelFormat::Bits1 || format == TPixelFormat::Bits4 ||
         format == TPixelFormat::Bits8;
}

// The raster a frame keeps: the source when it is paletted, else the source reduced with the
// settings. The reduction reads the caller's raster at 24 bits, converting it in place: the
// caller sees its raster as 24-bit afterwards, and a later import of it skips the conversion.
std::unique_ptr<TBitmap> KeptRaster(const TBitmap& raster, const TGIFDocumentSettings& settings) {
  if (IsPaletted(raster.PixelFormat())) return std::make_unique<TBitmap>(raster);
  auto& source24 = const_cast<TBitmap&>(raster);
  return ReduceToPalette(source24, settings.ReductionChoice, settings.DitherChoice,
                         settings.QuantizerBits, nullptr);
}

}  // namespace

void ImportRaster(const TBitmap& raster, const TGIFDocumentSettings& settings,
                  IndexedImage& image) {
  image.Table.clear();
  image.Width = 0;
  image.Height = 0;
  if (raster.Empty()) {
    image.Indices.clear();
    return;
  }
  // A frame holds at most 65535 x 65535 pixels, and says so before any work is done.
  const std::int32_t width = RangeChecked<std::uint16_t>(raster.Width());
  const std::int32_t height = RangeChecked<std::uint16_t>(raster.Height());
  const std::unique_ptr<TBitmap> kept = KeptRaster(raster, settings);
  image.Indices.resize(static_cast<std::size_t>(CheckedMul<std::int32_t>(width, height)));
  image.Width = width;
  image.Height = height;
  const TPixelFormat format = ImportFormat(kept->PixelFormat());
  TDIBReader reader(*kept, format);
  TripleTable table(image.Table);
  const RowTarget to{image.Indices.data(), width, height};
  const auto noProgress = [](std::int32_t) {};
  switch (format) {
    case TPixelFormat::Bits1:
      ReadRows1(reader, to, table, noProgress);
      break;
    case TPixelFormat::Bits4:
      ReadRows4(reader, to, table, noProgress);
      break;
    case TPixelFormat::Bits8:
      ReadRows8(reader, to, table, noProgress);
      break;
    default:
      ReadRows24(reader, to, table, noProgress);
      break;
  }
}

ImageRecord IndexedImage::Record(TEncoderChoice encoder) const {
  ImageRecord record;
  record.Place.Width = static_cast<std::uint16_t>(Width);
  record.Place.Height = static_cast<std::uint16_t>(Height);
  record.LocalTable.Entries = Table;
  record.Indices = Indices;
  record.IndexBits = record.LocalTable.IndexBits();
  record.ColorLimit = static_cast<std::int32_t>(Table.size());
  record.Encoder = encoder;
  return record;
}

void TGIFSubImage::ReportImportProgress(TProgressStage stage, std::int32_t percent, bool redraw) {
  if (TGIFDocument* document = OwnerDocument())
    document->ReportProgress(this, stage, percent, redraw, TRect{}, kConverting);
}

void TGIFSubImage::ImportGraphic(const TGraphic& source) {
  if (const auto* raster = dynamic_cast<const TBitmap*>(&source)) {
    ResetFrame();
    if (raster->Empty()) return;
    SetFrameWidth(raster->Width());
    SetFrameHeight(raster->Height());

    SetCachedBitmap(KeptRaster(
        *raster, OwnerDocument() != nullptr ? OwnerDocument()->Settings : TGIFDocumentSettings{}));
    // Placing the frame at its new size has just allocated the zero-filled buffer; a second
    // allocation of a large frame would only cost page faults.
    if (Pixels() == nullptr || PixelBytes() != FrameWidth() * FrameHeight()) AllocatePixels();
    ReportImportProgress(psStarting, 0, false);
    const auto redraw = [this] {
      return OwnerDocument() != nullptr && OwnerDocument()->PaletteModified();
    };
    try {
      {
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
      if (raster->Transparent()) {
        TBitmap mask = raster->CreateMask();
        ApplyMaskTransparency(mask);
      }
    } catch (...) {
      ReportImportProgress(psEnding, 0, redraw());
      throw;
    }
    ReportImportProgress(psEnding, 100, redraw());
    return;
  }

  const auto* icon = dynamic_cast<const TIcon*>(&source);
  const auto* metafile = dynamic_cast<const TMetafile*>(&source);
  ResetFrame();
  if (source.Empty()) return;
  TBitmap temporary;
  RasterizeGraphic(temporary, source, icon != nullptr || metafile != nullptr);
  ImportGraphic(temporary);
  if (icon != nullptr) {
    if (const TBitmap* mask = icon->Mask()) {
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
      for (std::int32_t i = 0; i < onWhite.RowBytes(); ++i) a[i] ^= b[i];
    }
    ApplyMaskTransparency(onWhite);
  }
}

void TGIFSubImage::ReportImportRow(std::int32_t row) {
  if (IsProgressRow(row)) ReportImportProgress(psRunning, RowPercent(row, FrameHeight()), false);
}

void TGIFSubImage::ImportRows1(std::uint8_t* pixels, TDIBReader& reader) {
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
  CopyFrom(picture->Graphic());
  return true;
}

void TGIFSubImage::ApplyMaskTransparency(TBitmap& mask) {
  TGIFLocalColorMap& table = LocalTable();
  table.SortByUse();
  const std::int32_t n = table.ColorCount();
  if (n == 0 || n == 256) return;
  const std::int32_t transparent = table.AppendColor(0);
  bool anySet = false;
  {
    TDIBReader reader(mask, TPixelFormat::Bits8);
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
    table.RemoveEntry(transparent);
    return;
  }
  auto control = std::make_unique<TGIFGraphicControlExtension>(this);
  control->SetTransparencyOn(true);
  control->SetTransparentEntry(static_cast<std::uint8_t>(transparent));
  Extensions().AppendExtension(std::move(control));
}

}  // namespace leafloom

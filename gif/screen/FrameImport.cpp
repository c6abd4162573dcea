// Rasters as IndexedImages: the table of colours and the indices the page workers code, read
// with the row readers a document's frames use.

#include "gif/screen/FrameImport.h"

#include <algorithm>
#include <vector>

#include "colour/DIB.h"
#include "colour/Reduction.h"
#include "gif/screen/RasterRows.h"
#include "platform/Bitmap.h"
#include "platform/Checked.h"
#include "platform/Errors.h"
#include "platform/Palette.h"

namespace leafloom {

namespace {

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

}  // namespace

std::unique_ptr<TBitmap> KeptRaster(const TBitmap& raster, const RasterReduction& reduction) {
  if (IsPaletted(raster.PixelFormat())) return std::make_unique<TBitmap>(raster);
  auto& source24 = const_cast<TBitmap&>(raster);
  return ReduceToPalette(source24, reduction.Mode, reduction.Dither, reduction.QuantizerBits,
                         nullptr);
}

void ImportRaster(const TBitmap& raster, const RasterReduction& reduction, IndexedImage& image) {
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
  const std::unique_ptr<TBitmap> kept = KeptRaster(raster, reduction);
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

}  // namespace leafloom

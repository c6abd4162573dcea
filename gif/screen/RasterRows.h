#pragma once
// The row readers a raster is imported with, shared by IndexedImage (FrameImport.cpp) and the
// document's frames (TGIFSubImage::ImportGraphic), so that both take the same indices and the
// same table from one raster.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "colour/DIB.h"
#include "gif/screen/FrameImport.h"
#include "platform/Bitmap.h"
#include "platform/Palette.h"

namespace leafloom {

/// The row readers of the four formats a frame imports: each fills `height` rows of `width`
/// indices and the table (a frame's local table, or FrameImport.cpp's plain entries), calling
/// `progress(row)` before every row.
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
inline TPixelFormat ImportFormat(TPixelFormat format) {
  return format == TPixelFormat::Bits1 || format == TPixelFormat::Bits4 ||
                 format == TPixelFormat::Bits8
             ? format
             : TPixelFormat::Bits24;
}

inline bool IsPaletted(TPixelFormat format) {
  return format == TPixelFormat::Bits1 || format == TPixelFormat::Bits4 ||
         format == TPixelFormat::Bits8;
}

/// The raster a frame keeps: the source when it is paletted, else the source reduced with
/// `reduction`. The reduction reads the caller's raster at 24 bits, converting it in place: the
/// caller sees its raster as 24-bit afterwards, and a later import of it skips the conversion.
std::unique_ptr<TBitmap> KeptRaster(const TBitmap& raster, const RasterReduction& reduction);

}  // namespace leafloom

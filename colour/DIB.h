#pragma once
// Row access to rasters: a reader that converts a raster in place and hands out its rows, and a
// writer that builds an 8- or 24-bit raster row by row and gives it to a target raster.

#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Palette.h"

namespace leafloom {

class TDIB {
 public:
  TDIB(TBitmap& raster, TPixelFormat format) : raster_(raster), format_(format) {}
  virtual ~TDIB() = default;
  TDIB(const TDIB&) = delete;
  TDIB& operator=(const TDIB&) = delete;

  /// Address of row `row` (0 at the top); the row holds RowByteCount(width, bits, 32) bytes.
  virtual std::uint8_t* GetRow(std::int32_t row) = 0;

  TBitmap& Raster() const { return raster_; }
  TPixelFormat PixelFormat() const { return format_; }

 protected:
  TBitmap& raster_;
  TPixelFormat format_;
};

/// Converts the raster to `format` on construction (the raster stays converted) and gives the
/// raster's own rows.
class TDIBReader : public TDIB {
 public:
  TDIBReader(TBitmap& raster, TPixelFormat format);
  /// Raises EInvalidGraphicOperation ("Scan line index out of range") outside the raster.
  std::uint8_t* GetRow(std::int32_t row) override;
  std::int32_t Width() const { return raster_.Width(); }
  std::int32_t Height() const { return raster_.Height(); }
};

/// Builds a raster of 8 bits (colour table from the palette, padded with black to 256 entries)
/// or 24 bits in a BMP image of its own, allocated at the first GetRow. Finish() hands the image
/// to the target raster; a writer destroyed without Finish() leaves its target as it was.
class TDIBWriter : public TDIB {
 public:
  /// format must be Bits8 or Bits24 (GIFException "Unsupported PixelFormat"); width and height
  /// must be positive (GIFException "Invalid image dimensions"). The palette is borrowed.
  TDIBWriter(TBitmap& target, TPixelFormat format, std::int32_t width, std::int32_t height,
             const TPalette* palette);

  /// Row `row`, 0 at the top. Builds the buffers on first use (EOutOfMemory "Failed to allocate
  /// memory for GIF DIB"); raises EInvalidGraphicOperation ("Scan line index out of range")
  /// outside 0 to height - 1. The buffer starts undefined: write every pixel you keep.
  std::uint8_t* GetRow(std::int32_t row) override;

  /// Stores the built raster in the target (nothing when no row was asked for) and releases the
  /// buffers.
  void Finish();

  std::int32_t RowBytes() const { return rowBytes_; }
  /// The info header and colour table as they will be handed over (empty before the first row).
  std::vector<std::uint8_t> HeaderBlock() const;

 private:
  void BuildBuffers();
  void ReleaseBuffers();

  // One allocation holds the whole BMP image: file header, header block, then the pixel
  // buffer, so that finishing needs no second copy of the pixels.
  std::vector<std::uint8_t> image_;
  std::int32_t headerBlockSize_ = 0;
  std::int32_t pixelBufferSize_ = 0;
  const TPalette* palette_;
  std::int32_t height_;
  std::int32_t width_;
  std::int32_t rowBytes_ = 0;
};

}  // namespace leafloom

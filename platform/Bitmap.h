#pragma once
// The raster object: a width, a height, a pixel format, top-down rows in the device-independent
// layout (each row padded to a multiple of 4 bytes), a colour table for 1-, 4- and 8-bit rasters
// and an optional transparent colour. Copies share their pixels until one of them writes.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Palette.h"
#include "platform/Persistent.h"

namespace leafloom {

/// The pixel format codes 0 to 8.
enum class TPixelFormat : std::uint8_t {
  Device = 0,  ///< the screen's own format, held as 32 bits: blue, green, red, unused
  Bits1 = 1,
  Bits4 = 2,
  Bits8 = 3,
  Bits15 = 4,  ///< 5-5-5, little-endian 16-bit words, blue in the low bits
  Bits16 = 5,  ///< 5-6-5, little-endian 16-bit words, blue in the low bits
  Bits24 = 6,  ///< blue, green, red
  Bits32 = 7,  ///< blue, green, red, unused
  Custom = 8,  ///< any other layout; held like Bits32
};

/// A colour-table entry of a raster: blue, green, red, 0.
struct RGBQuad {
  std::uint8_t Blue = 0;
  std::uint8_t Green = 0;
  std::uint8_t Red = 0;
  std::uint8_t Reserved = 0;
  friend bool operator==(const RGBQuad&, const RGBQuad&) = default;
};

/// Bits per pixel of a format code (32 for Device and Custom).
int BitsPerPixel(TPixelFormat format);

/// Bytes in one row: ((pixels * bits + alignment - 1) AND NOT (alignment - 1)) / 8.
std::int32_t RowByteCount(std::int32_t pixels, std::int32_t bits, std::int32_t alignment);

class TBitmap : public TGraphic {
 public:
  TBitmap() = default;
  /// A raster of the given size; true-colour and device pixels start white, indexed pixels 0.
  TBitmap(std::int32_t width, std::int32_t height, TPixelFormat format = TPixelFormat::Device);
  TBitmap(const TBitmap& other) = default;  // shares the pixels; copy on write
  TBitmap& operator=(const TBitmap& other) = default;
  TBitmap(TBitmap&&) noexcept = default;
  TBitmap& operator=(TBitmap&&) noexcept = default;
  ~TBitmap() override = default;

  std::string ClassName() const override { return "TBitmap"; }
  void Assign(const TPersistent* source) override;
  bool Empty() const override { return width_ == 0 || height_ == 0; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  /// Copies the pixels onto target at (x, y), clipped to target, converting them to its format
  /// (nearest colour-table entry for indexed targets). Pixels of the transparent colour of a
  /// transparent raster are left out.
  void Draw(TBitmap& target, int x, int y) const override;
  /// Draw that also leaves out the pixels whose bit is 1 in a 1-bit mask of this raster's size.
  void DrawMasked(TBitmap& target, int x, int y, const TBitmap* mask) const;

  /// Size changes keep the pixels that still fit and fill new ones (white, or index 0).
  /// A negative size is refused with EOutOfResources ("Out of system resources").
  void SetWidth(std::int32_t width);
  void SetHeight(std::int32_t height);
  void SetSize(std::int32_t width, std::int32_t height);

  TPixelFormat PixelFormat() const { return format_; }
  /// Converts the pixels in place. True colour is reached through the colour table. Indexed
  /// formats keep the indices when the raster's colour table fits the new format (at most 2, 16
  /// or 256 entries); otherwise every pixel takes the nearest entry (TPalette::NearestIndex) of
  /// the table if it fits, or of a default table: black and white for 1 bit, the 16 VGA colours
  /// for 4 bits, TPalette::CreateHalftone() for 8 bits. True-colour formats carry no table.
  void SetPixelFormat(TPixelFormat format);

  std::int32_t RowBytes() const { return rowBytes_; }
  /// Address of row y (0 at the top); raises EInvalidGraphicOperation
  /// ("Scan line index out of range") outside 0 to Height() - 1.
  std::uint8_t* ScanLine(std::int32_t y);
  const std::uint8_t* ScanLine(std::int32_t y) const;

  /// The colour table of a 1-, 4- or 8-bit raster (empty for other formats).
  const std::vector<RGBQuad>& ColorTable() const { return colorTable_; }
  void SetColorTable(std::vector<RGBQuad> table);
  /// The colour table as a palette object, or none when there is no table.
  std::unique_ptr<TPalette> CreatePalette() const;
  /// Replaces the colour table by the palette's entries.
  void SetPalette(const TPalette& palette);

  /// Transparency: the pixels of TransparentColor (0x00BBGGRR) are see-through when set.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on) { transparent_ = on; }
  std::uint32_t TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(std::uint32_t color) { transparentColor_ = color; }
  /// A 1-bit raster of the same size (colour table black, white) whose bit is 1 where the pixel
  /// has the transparent colour.
  TBitmap CreateMask() const;

  /// The colour 0x00BBGGRR of pixel (x, y); raises ERangeError outside the raster. For tests
  /// and slow paths only; loops use ScanLine.
  std::uint32_t PixelColor(std::int32_t x, std::int32_t y) const;

  /// Takes over a complete uncompressed BMP image (file header included) of 8 or 24 bits, rows
  /// bottom-up or top-down, from memory: size, format, colour table and pixels are replaced.
  /// Raises EInvalidGraphic ("Bitmap image is not valid") for anything else.
  void LoadFromBmpMemory(std::span<const std::uint8_t> bmp);

  /// Fills the whole raster with one colour value (0x00BBGGRR); true-colour formats only.
  void Fill(std::uint32_t color);
  /// True when both rasters share one pixel buffer (for tests of the copy-on-write sharing).
  bool SharesPixelsWith(const TBitmap& other) const { return pixels_ && pixels_ == other.pixels_; }

 protected:
  void AssignTo(TPersistent& destination) const override;

 private:
  void Reallocate(std::int32_t width, std::int32_t height, TPixelFormat format);
  void Unshare();

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  TPixelFormat format_ = TPixelFormat::Device;
  std::int32_t rowBytes_ = 0;
  // Shared between copies until one writes: the preview and the page raster see one buffer.
  std::shared_ptr<std::vector<std::uint8_t>> pixels_;
  std::vector<RGBQuad> colorTable_;
  bool transparent_ = false;
  std::uint32_t transparentColor_ = 0;
};

}  // namespace leafloom

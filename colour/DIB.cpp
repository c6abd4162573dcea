/*
 * Implements row access to rasters. The reader converts the raster in place and hands out its scan
 * lines. On the first GetRow the writer lays out a whole BMP file in one buffer: file header, info
 * header, a 256-entry colour table for 8 bits, then the rows stored bottom-up. GetRow maps
 * top-down row numbers into that buffer. Finish loads the buffer into the target raster and frees
 * it.
 */
#include "colour/DIB.h"

#include <algorithm>
#include <new>

#include "platform/Checked.h"
#include "platform/Errors.h"

namespace leafloom {

namespace {
constexpr std::int32_t kFileHeaderSize = 14;
constexpr std::int32_t kInfoHeaderSize = 40;

void PutLe(std::uint8_t* at, std::uint32_t value, int size) {
  // Little-endian: value 0x0102 with size 2 writes 0x02, then 0x01.
  for (int i = 0; i < size; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
}  // namespace

TDIBReader::TDIBReader(TBitmap& raster, TPixelFormat format) : TDIB(raster, format) {
  raster.SetPixelFormat(format);
}

std::uint8_t* TDIBReader::GetRow(std::int32_t row) { return raster_.ScanLine(row); }

TDIBWriter::TDIBWriter(TBitmap& target, TPixelFormat format, std::int32_t width,
                       std::int32_t height, const TPalette* palette)
    : TDIB(target, format), palette_(palette), height_(height), width_(width) {
  if (format != TPixelFormat::Bits8 && format != TPixelFormat::Bits24)
    RaiseGifError("Unsupported PixelFormat");
  if (width <= 0 || height <= 0) RaiseGifError("Invalid image dimensions");
}

void TDIBWriter::ReleaseBuffers() {
  // Swapping with an empty vector frees the memory, which clear() would keep.
  std::vector<std::uint8_t>().swap(image_);
  headerBlockSize_ = 0;
  pixelBufferSize_ = 0;
}

void TDIBWriter::BuildBuffers() {
  ReleaseBuffers();
  const bool indexed = format_ == TPixelFormat::Bits8;
  const std::int32_t bitCount = indexed ? 8 : 24;
  // The 8-bit colour table always has 256 four-byte entries, whatever the palette's size.
  const std::int32_t headerBlockSize = indexed ? kInfoHeaderSize + 256 * 4 : kInfoHeaderSize;
  const std::int32_t rowBytes = RowByteCount(width_, bitCount, 32);
  // Checked arithmetic raises instead of wrapping into a buffer too short for the rows.
  const std::int32_t pixelBufferSize = CheckedMul(rowBytes, height_);
  const std::int32_t fileSize = CheckedAdd(kFileHeaderSize + headerBlockSize, pixelBufferSize);

  std::vector<std::uint8_t> image;
  try {
    // The headers and colour table start zeroed, so table slots past the palette's entries stay
    // black. Reserve sizes the allocation for the whole file before the resize.
    image.assign(static_cast<std::size_t>(kFileHeaderSize + headerBlockSize), 0);
    image.reserve(static_cast<std::size_t>(fileSize));
    image.resize(static_cast<std::size_t>(fileSize));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Failed to allocate memory for GIF DIB");
  }
  std::uint8_t* file = image.data();
  // "BM" signature; the file size goes at offset 2 and the pixel-data offset at 10.
  file[0] = 0x42;
  file[1] = 0x4D;
  PutLe(file + 2, static_cast<std::uint32_t>(fileSize), 4);
  PutLe(file + 10, static_cast<std::uint32_t>(kFileHeaderSize + headerBlockSize), 4);

  std::uint8_t* info = file + kFileHeaderSize;
  // Info header: its own size, width, height, one plane and the bit count; compression and image
  // size stay 0.
  PutLe(info + 0, kInfoHeaderSize, 4);
  PutLe(info + 4, static_cast<std::uint32_t>(width_), 4);
  PutLe(info + 8, static_cast<std::uint32_t>(height_), 4);  // positive: rows stored bottom-up
  PutLe(info + 12, 1, 2);
  PutLe(info + 14, static_cast<std::uint32_t>(bitCount), 2);
  if (indexed) {
    const std::int32_t n = palette_ ? std::min(palette_->EntryCount(), 256) : 0;
    std::uint8_t* table = info + kInfoHeaderSize;
    for (std::int32_t i = 0; i < n; ++i) {
      const PaletteEntry& e = palette_->Entry(i);
      table[4 * i] = e.Blue;
      table[4 * i + 1] = e.Green;
      table[4 * i + 2] = e.Red;
    }
    // Offset 32 holds the colours used (the full 256) and offset 36 the colours important (the
    // palette's count, capped at 256).
    PutLe(info + 32, 256, 4);
    PutLe(info + 36, static_cast<std::uint32_t>(n), 4);
  }
  // The members change only after every allocation has succeeded.
  image_ = std::move(image);
  headerBlockSize_ = headerBlockSize;
  pixelBufferSize_ = pixelBufferSize;
  rowBytes_ = rowBytes;
}

std::uint8_t* TDIBWriter::GetRow(std::int32_t row) {
  if (image_.empty()) BuildBuffers();
  if (image_.empty()) RaiseGifError("Image has no DIB");
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  // Rows are stored bottom-up: with height 10, row 0 is the last stored row, at offset 9 *
  // rowBytes_ into the pixels.
  return image_.data() + kFileHeaderSize + headerBlockSize_ +
         static_cast<std::size_t>(height_ - 1 - row) * static_cast<std::size_t>(rowBytes_);
}

void TDIBWriter::Finish() {
  // Before any GetRow the buffer is empty and the target is left alone.
  if (!image_.empty()) raster_.LoadFromBmpMemory(image_);
  ReleaseBuffers();
}

std::vector<std::uint8_t> TDIBWriter::HeaderBlock() const {
  if (image_.empty()) return {};
  const auto begin = image_.begin() + kFileHeaderSize;
  return {begin, begin + headerBlockSize_};
}

}  // namespace leafloom

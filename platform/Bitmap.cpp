#include "platform/Bitmap.h"

#include <algorithm>
#include <cstring>

#include "platform/Checked.h"
#include "platform/Errors.h"

namespace leafloom {

int BitsPerPixel(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::Bits1: return 1;
    case TPixelFormat::Bits4: return 4;
    case TPixelFormat::Bits8: return 8;
    case TPixelFormat::Bits15:
    case TPixelFormat::Bits16: return 16;
    case TPixelFormat::Bits24: return 24;
    case TPixelFormat::Device:
    case TPixelFormat::Bits32:
    case TPixelFormat::Custom: return 32;
  }
  return 32;
}

std::int32_t RowByteCount(std::int32_t pixels, std::int32_t bits, std::int32_t alignment) {
  const std::int64_t total = std::int64_t{pixels} * bits + alignment - 1;
  return RangeChecked<std::int32_t>((total & ~std::int64_t{alignment - 1}) / 8);
}

namespace {
bool IsIndexed(TPixelFormat format) {
  return format == TPixelFormat::Bits1 || format == TPixelFormat::Bits4 ||
         format == TPixelFormat::Bits8;
}
}  // namespace

TBitmap::TBitmap(std::int32_t width, std::int32_t height, TPixelFormat format) {
  format_ = format;
  SetSize(width, height);
}

void TBitmap::Assign(const TPersistent* source) {
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
    if (bitmap != this) *this = *bitmap;
    return;
  }
  if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) {
    // Any other graphic is drawn onto a true-colour raster of its size.
    TBitmap result(graphic->Width(), graphic->Height(), TPixelFormat::Bits24);
    graphic->Draw(result, 0, 0);
    *this = std::move(result);
    return;
  }
  TPersistent::Assign(source);
}

void TBitmap::AssignTo(TPersistent& destination) const {
  if (auto* bitmap = dynamic_cast<TBitmap*>(&destination)) {
    *bitmap = *this;
    return;
  }
  TPersistent::AssignTo(destination);
}

void TBitmap::SetWidth(std::int32_t width) { SetSize(width, height_); }
void TBitmap::SetHeight(std::int32_t height) { SetSize(width_, height); }

void TBitmap::SetSize(std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0) throw EOutOfResources();
  if (width == width_ && height == height_ && (pixels_ || Empty())) return;
  Reallocate(width, height, format_);
}

void TBitmap::Reallocate(std::int32_t width, std::int32_t height, TPixelFormat format) {
  const std::int32_t rowBytes = RowByteCount(width, BitsPerPixel(format), 32);
  std::shared_ptr<std::vector<std::uint8_t>> pixels;
  if (width > 0 && height > 0) {
    const std::size_t size =
        static_cast<std::size_t>(CheckedMul<std::int64_t>(rowBytes, height));
    const std::uint8_t fill = IsIndexed(format) ? 0x00 : 0xFF;
    try {
      pixels = std::make_shared<std::vector<std::uint8_t>>(size, fill);
    } catch (const std::bad_alloc&) {
      throw EOutOfResources();
    }
    if (pixels_ && format == format_) {
      const std::int32_t keepRows = std::min(height, height_);
      const std::int32_t keepBytes = std::min(rowBytes, rowBytes_);
      for (std::int32_t y = 0; y < keepRows; ++y)
        std::memcpy(pixels->data() + static_cast<std::size_t>(y) * rowBytes,
                    pixels_->data() + static_cast<std::size_t>(y) * rowBytes_,
                    static_cast<std::size_t>(keepBytes));
    }
  }
  width_ = width;
  height_ = height;
  format_ = format;
  rowBytes_ = rowBytes;
  pixels_ = std::move(pixels);
}

void TBitmap::Unshare() {
  if (pixels_ && pixels_.use_count() > 1)
    pixels_ = std::make_shared<std::vector<std::uint8_t>>(*pixels_);
}

std::uint8_t* TBitmap::ScanLine(std::int32_t y) {
  if (y < 0 || y >= height_ || !pixels_)
    throw EInvalidGraphicOperation("Scan line index out of range");
  Unshare();
  return pixels_->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes_);
}

const std::uint8_t* TBitmap::ScanLine(std::int32_t y) const {
  if (y < 0 || y >= height_ || !pixels_)
    throw EInvalidGraphicOperation("Scan line index out of range");
  return pixels_->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes_);
}

void TBitmap::SetColorTable(std::vector<RGBQuad> table) {
  if (table.size() > 256) throw ERangeError();
  colorTable_ = std::move(table);
}

std::unique_ptr<TPalette> TBitmap::CreatePalette() const {
  if (colorTable_.empty()) return nullptr;
  std::vector<PaletteEntry> entries;
  entries.reserve(colorTable_.size());
  for (const RGBQuad& q : colorTable_) entries.push_back({q.Red, q.Green, q.Blue, 0});
  return std::make_unique<TPalette>(std::move(entries));
}

void TBitmap::SetPalette(const TPalette& palette) {
  std::vector<RGBQuad> table;
  table.reserve(static_cast<std::size_t>(palette.EntryCount()));
  for (const PaletteEntry& e : palette.Entries()) table.push_back({e.Blue, e.Green, e.Red, 0});
  colorTable_ = std::move(table);
}

void TBitmap::Fill(std::uint32_t color) {
  if (Empty()) return;
  const auto red = static_cast<std::uint8_t>(color & 0xFF);
  const auto green = static_cast<std::uint8_t>((color >> 8) & 0xFF);
  const auto blue = static_cast<std::uint8_t>((color >> 16) & 0xFF);
  const int bytesPerPixel = BitsPerPixel(format_) / 8;
  if (format_ != TPixelFormat::Bits24 && bytesPerPixel != 4)
    throw EInvalidGraphicOperation("Fill needs a true-colour raster");
  for (std::int32_t y = 0; y < height_; ++y) {
    std::uint8_t* p = ScanLine(y);
    for (std::int32_t x = 0; x < width_; ++x, p += bytesPerPixel) {
      p[0] = blue;
      p[1] = green;
      p[2] = red;
      if (bytesPerPixel == 4) p[3] = 0;
    }
  }
}

}  // namespace leafloom

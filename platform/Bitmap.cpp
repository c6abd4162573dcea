/*
 * Implements the raster: pixel storage, size and format changes, pixel reads, masks, drawing and
 * BMP loading. Pixels live in a reference-counted buffer that copies share, and the non-const
 * ScanLine copies it before the first write. Every conversion runs through DecodeRow, which turns
 * a row into blue, green, red triples. It then leads either to EncodeTrueColor or, for indexed
 * targets, to NearestMatcher and SetIndexAt. Reallocate, SetPixelFormat and LoadFromBmpMemory
 * build the new buffer first and assign the fields last, so a thrown error leaves the raster as it
 * was.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/Checked.h"
#include "platform/Errors.h"

namespace leafloom {

// Bits15 is stored in 16-bit words, and Device and Custom are held as 32 bits. The return after
// the switch gives 32 for any code outside the enumerators.
int BitsPerPixel(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::Bits1:
      return 1;
    case TPixelFormat::Bits4:
      return 4;
    case TPixelFormat::Bits8:
      return 8;
    case TPixelFormat::Bits15:
    case TPixelFormat::Bits16:
      return 16;
    case TPixelFormat::Bits24:
      return 24;
    case TPixelFormat::Device:
    case TPixelFormat::Bits32:
    case TPixelFormat::Custom:
      return 32;
  }
  return 32;
}

// Rounds the row's bit count up to a multiple of alignment, which is given in bits and must be a
// power of two for the mask to work. For example, 5 pixels at 24 bits with alignment 32 gives 120
// + 31 = 151, masked to 128, which is 16 bytes. The sum is formed in 64 bits and narrowed through
// RangeChecked.
std::int32_t RowByteCount(std::int32_t pixels, std::int32_t bits, std::int32_t alignment) {
  const std::int64_t total = std::int64_t{pixels} * bits + alignment - 1;
  return RangeChecked<std::int32_t>((total & ~std::int64_t{alignment - 1}) / 8);
}

namespace {
bool IsIndexed(TPixelFormat format) {
  return format == TPixelFormat::Bits1 || format == TPixelFormat::Bits4 ||
         format == TPixelFormat::Bits8;
}

// Returns 2, 16 or 256 for the indexed formats, which is the most colour-table entries their
// pixels can address.
std::size_t TableCapacity(TPixelFormat format) { return std::size_t{1} << BitsPerPixel(format); }

// 1-bit rows put the leftmost pixel in the most significant bit; for x = 10 this reads byte 1,
// shifted right by 5. In 4-bit rows, even x is the high nibble.
std::uint8_t IndexAt(const std::uint8_t* row, TPixelFormat format, std::int32_t x) {
  switch (format) {
    case TPixelFormat::Bits1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case TPixelFormat::Bits4:
      return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default:
      return row[x];
  }
}

// Changes only this pixel's bits, so the other pixels packed into the same byte survive. The index
// is cut to 1 or 4 bits for packed formats.
void SetIndexAt(std::uint8_t* row, TPixelFormat format, std::int32_t x, std::uint8_t index) {
  switch (format) {
    case TPixelFormat::Bits1: {
      const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      row[x >> 3] =
          static_cast<std::uint8_t>((index & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
      break;
    }
    case TPixelFormat::Bits4: {
      std::uint8_t& b = row[x >> 1];
      b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (index & 0x0F))
                  : static_cast<std::uint8_t>((b & 0x0F) | (index << 4));
      break;
    }
    default:
      row[x] = index;
  }
}

// Copies the top bits of a 5-bit value into the freed low bits so the full range maps to 0 to 255:
// 31 becomes 248 | 7 = 255, and 0 stays 0. Expand6 does the same for 6 bits, so 63 becomes 255.
std::uint8_t Expand5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
std::uint8_t Expand6(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

// Expands `width` pixels of a row into blue, green, red triples. Indices beyond the colour
// table read as black.
void DecodeRow(const std::uint8_t* row, TPixelFormat format, std::int32_t width,
               const std::vector<RGBQuad>& table, std::uint8_t* bgr) {
  switch (format) {
    case TPixelFormat::Bits1:
    case TPixelFormat::Bits4:
    case TPixelFormat::Bits8:
      for (std::int32_t x = 0; x < width; ++x, bgr += 3) {
        const std::uint8_t index = IndexAt(row, format, x);
        if (index < table.size()) {
          const RGBQuad& q = table[index];
          bgr[0] = q.Blue;
          bgr[1] = q.Green;
          bgr[2] = q.Red;
        } else {
          bgr[0] = bgr[1] = bgr[2] = 0;
        }
      }
      break;
    case TPixelFormat::Bits15:
      for (std::int32_t x = 0; x < width; ++x, bgr += 3, row += 2) {
        // Each pixel is a little-endian word with blue in the low 5 bits; the 5-5-5 layout leaves
        // the top bit unused.
        const unsigned w = row[0] | (unsigned{row[1]} << 8);
        bgr[0] = Expand5(w & 0x1F);
        bgr[1] = Expand5((w >> 5) & 0x1F);
        bgr[2] = Expand5((w >> 10) & 0x1F);
      }
      break;
    case TPixelFormat::Bits16:
      for (std::int32_t x = 0; x < width; ++x, bgr += 3, row += 2) {
        const unsigned w = row[0] | (unsigned{row[1]} << 8);
        bgr[0] = Expand5(w & 0x1F);
        bgr[1] = Expand6((w >> 5) & 0x3F);
        bgr[2] = Expand5((w >> 11) & 0x1F);
      }
      break;
    case TPixelFormat::Bits24:
      // 24-bit rows already hold blue, green, red triples, so they are copied unchanged.
      std::memcpy(bgr, row, static_cast<std::size_t>(width) * 3);
      break;
    case TPixelFormat::Device:
    case TPixelFormat::Bits32:
    case TPixelFormat::Custom:
      // The fourth byte of each 32-bit pixel is unused and skipped.
      for (std::int32_t x = 0; x < width; ++x, bgr += 3, row += 4) {
        bgr[0] = row[0];
        bgr[1] = row[1];
        bgr[2] = row[2];
      }
      break;
  }
}

// Writes pixel x of a true-colour row and drops the low bits of each channel: 255 becomes 31 in a
// 5-bit field and 63 in the 6-bit green field. The default branch writes four bytes with the
// unused byte set to 0.
void EncodeTrueColor(std::uint8_t* row, TPixelFormat format, std::int32_t x,
                     const std::uint8_t* bgr) {
  switch (format) {
    case TPixelFormat::Bits15: {
      const unsigned w = (bgr[0] >> 3) | ((bgr[1] >> 3) << 5) | ((bgr[2] >> 3) << 10);
      row[2 * x] = static_cast<std::uint8_t>(w);
      row[2 * x + 1] = static_cast<std::uint8_t>(w >> 8);
      break;
    }
    case TPixelFormat::Bits16: {
      const unsigned w = (bgr[0] >> 3) | ((bgr[1] >> 2) << 5) | ((bgr[2] >> 3) << 11);
      row[2 * x] = static_cast<std::uint8_t>(w);
      row[2 * x + 1] = static_cast<std::uint8_t>(w >> 8);
      break;
    }
    case TPixelFormat::Bits24:
      std::memcpy(row + 3 * x, bgr, 3);
      break;
    default: {
      std::uint8_t* p = row + 4 * x;
      p[0] = bgr[0];
      p[1] = bgr[1];
      p[2] = bgr[2];
      p[3] = 0;
    }
  }
}

std::vector<RGBQuad> DefaultTable(TPixelFormat format) {
  std::vector<RGBQuad> table;
  switch (format) {
    case TPixelFormat::Bits1:
      table = {{0, 0, 0, 0}, {255, 255, 255, 0}};
      break;
    case TPixelFormat::Bits4: {
      static constexpr std::uint8_t kVga[16][3] = {
          {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
          {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
          {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
          {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
      // Each kVga row lists red, green, blue, so the order is reversed into RGBQuad's blue-first
      // layout.
      for (const auto& c : kVga) table.push_back({c[2], c[1], c[0], 0});
      break;
    }
    default: {
      // The 8-bit table is the halftone palette, reordered from palette entries into blue, green,
      // red.
      const auto halftone = TPalette::CreateHalftone();
      for (const PaletteEntry& e : halftone->Entries())
        table.push_back({e.Blue, e.Green, e.Red, 0});
    }
  }
  return table;
}

// Nearest colour-table entry with a small direct-mapped cache, so that rasters of few colours
// pay for the palette search once per colour.
class NearestMatcher {
 public:
  // Every key starts as kEmpty. Real keys use only the low 24 bits, so a fresh slot never reports
  // a hit.
  explicit NearestMatcher(const std::vector<RGBQuad>& table) : palette_(ToEntries(table)) {
    keys_.fill(kEmpty);
  }
  std::uint8_t Match(const std::uint8_t* bgr) {
    // Packs the triple as 0x00BBGGRR, the colour-value layout that NearestIndex receives.
    const std::uint32_t key = bgr[2] | (std::uint32_t{bgr[1]} << 8) | (std::uint32_t{bgr[0]} << 16);
    // Multiplicative hashing: bits 20 to 31 of the 32-bit product pick one of 4096 slots. A miss
    // overwrites the slot, so two colours sharing a slot just search again in turn.
    const std::size_t slot = ((key * 2654435761u) >> 20) & (kSlots - 1);
    if (keys_[slot] != key) {
      keys_[slot] = key;
      // The narrowing to 8 bits holds because the tables used here have at most 256 entries.
      indices_[slot] = static_cast<std::uint8_t>(palette_.NearestIndex(key));
    }
    return indices_[slot];
  }

 private:
  static constexpr std::size_t kSlots = 4096;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  static std::vector<PaletteEntry> ToEntries(const std::vector<RGBQuad>& table) {
    std::vector<PaletteEntry> entries;
    entries.reserve(table.size());
    for (const RGBQuad& q : table) entries.push_back({q.Red, q.Green, q.Blue, 0});
    return entries;
  }
  TPalette palette_;
  std::array<std::uint32_t, kSlots> keys_{};
  std::array<std::uint8_t, kSlots> indices_{};
};

// Builds the value from the highest byte down, so bytes 0x01 0x02 read with size 2 give 0x0201.
// The span's index operator does no bounds check, so callers make sure at + size lies within
// bytes.
std::uint32_t ReadLe(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
  return v;
}

[[noreturn]] void RaiseInvalidBitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }
// A pixel buffer's size in bytes. Where a size_t has 32 bits (WebAssembly) a vector holds at
// most 2 GiB: a larger buffer is refused as an allocation that fails, where a cut-down size would
// give a buffer too small for its rows and one between 2 and 4 GiB would escape as
// std::length_error. With 64 bits no raster comes near the bound.
std::size_t PixelBytes(std::int32_t rowBytes, std::int32_t height) {
  // Computed in 64 bits through CheckedMul, so rowBytes times height cannot wrap before the
  // comparison.
  const std::int64_t bytes = CheckedMul<std::int64_t>(rowBytes, height);
  if (static_cast<std::uint64_t>(bytes) > std::vector<std::uint8_t>().max_size())
    throw EOutOfResources();
  return static_cast<std::size_t>(bytes);
}

}  // namespace

// The format is set first so that SetSize allocates in it. A zero width or height leaves the
// raster without a buffer.
TBitmap::TBitmap(std::int32_t width, std::int32_t height, TPixelFormat format) {
  format_ = format;
  SetSize(width, height);
}

// A raster source is copied and shares its pixels until one side writes, and copying onto itself
// is skipped. Any other graphic is drawn onto a 24-bit raster of its size. Anything else goes to
// the base class.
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

// The early return needs a buffer or an empty size. A non-empty raster without a buffer is
// therefore allocated even when the size does not change.
void TBitmap::SetSize(std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0) throw EOutOfResources();
  if (width == width_ && height == height_ && (pixels_ || Empty())) return;
  Reallocate(width, height, format_);
}

// Always makes a new buffer, so copies that shared the old one keep it unchanged. New true-colour
// pixels start as 0xFF bytes, which is white, and indexed pixels start at index 0. With the same
// format, the overlapping top-left part is copied row by row: going from 10×10 to 5×20 keeps 10
// rows of the smaller row width.
void TBitmap::Reallocate(std::int32_t width, std::int32_t height, TPixelFormat format) {
  const std::int32_t rowBytes = RowByteCount(width, BitsPerPixel(format), 32);
  std::shared_ptr<std::vector<std::uint8_t>> pixels;
  if (width > 0 && height > 0) {
    const std::size_t size = PixelBytes(rowBytes, height);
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

// Gives this raster its own copy only while another raster still holds the buffer. A sole owner
// writes in place.
void TBitmap::Unshare() {
  if (pixels_ && pixels_.use_count() > 1)
    pixels_ = std::make_shared<std::vector<std::uint8_t>>(*pixels_);
}

// Unshares even when the caller only reads, because the returned pointer allows writing.
std::uint8_t* TBitmap::ScanLine(std::int32_t y) {
  if (y < 0 || y >= height_ || !pixels_)
    throw EInvalidGraphicOperation("Scan line index out of range");
  Unshare();
  return pixels_->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes_);
}

// Does not unshare. The pointer stays valid only until the raster's buffer is replaced.
const std::uint8_t* TBitmap::ScanLine(std::int32_t y) const {
  if (y < 0 || y >= height_ || !pixels_)
    throw EInvalidGraphicOperation("Scan line index out of range");
  return pixels_->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes_);
}

void TBitmap::SetColorTable(std::vector<RGBQuad> table) {
  // Only the 256-entry limit of the largest indexed format is checked here; the table is not
  // compared with the current format.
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

// Splits 0x00BBGGRR into bytes: 0x00FF8000 gives red 0, green 0x80, blue 0xFF. Only 24- and 32-bit
// layouts pass the check, since 15- and 16-bit formats have 2 bytes per pixel. An empty raster
// returns before the check whatever its format.
void TBitmap::Fill(std::uint32_t color) {
  if (Empty()) return;
  const auto red = static_cast<std::uint8_t>(color & 0xFF);
  const auto green = static_cast<std::uint8_t>((color >> 8) & 0xFF);
  const auto blue = static_cast<std::uint8_t>((color >> 16) & 0xFF);
  const int bytesPerPixel = BitsPerPixel(format_) / 8;
  if (format_ != TPixelFormat::Bits24 && bytesPerPixel != 4)
    throw EInvalidGraphicOperation("Fill needs a true-colour raster");
  for (std::int32_t y = 0; y < height_; ++y) {
    // The first ScanLine call unshares the buffer, so later rows are written into this raster's
    // own copy.
    std::uint8_t* p = ScanLine(y);
    for (std::int32_t x = 0; x < width_; ++x, p += bytesPerPixel) {
      p[0] = blue;
      p[1] = green;
      p[2] = red;
      if (bytesPerPixel == 4) p[3] = 0;
    }
  }
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  const TPixelFormat oldFormat = format_;
  const bool toIndexed = IsIndexed(format);
  // tableFits is true when the current table has no more entries than the new format can index.
  const bool tableFits = colorTable_.size() <= TableCapacity(format);
  // Indexed to indexed keeps the indices (and so the meaning of masks) whenever the table fits.
  const bool keepIndices = IsIndexed(oldFormat) && toIndexed && tableFits;
  std::vector<RGBQuad> newTable;
  if (toIndexed)
    newTable = (tableFits && !colorTable_.empty()) ? colorTable_ : DefaultTable(format);

  const std::int32_t rowBytes = RowByteCount(width_, BitsPerPixel(format), 32);
  std::shared_ptr<std::vector<std::uint8_t>> pixels;
  // An empty raster or one without a buffer only has its fields changed. Otherwise a zero-filled
  // buffer of the new row size is built.
  if (pixels_ && !Empty()) {
    const std::size_t size = PixelBytes(rowBytes, height_);
    std::vector<std::uint8_t> scratch;
    try {
      pixels = std::make_shared<std::vector<std::uint8_t>>(size, std::uint8_t{0});
      scratch.resize(static_cast<std::size_t>(width_) * 3);
    } catch (const std::bad_alloc&) {
      throw EOutOfResources();
    }
    std::unique_ptr<NearestMatcher> matcher;
    // A matcher is needed only when pixels must be mapped to a new table's nearest entries.
    if (toIndexed && !keepIndices) matcher = std::make_unique<NearestMatcher>(newTable);
    for (std::int32_t y = 0; y < height_; ++y) {
      const std::uint8_t* src = pixels_->data() + static_cast<std::size_t>(y) * rowBytes_;
      std::uint8_t* dst = pixels->data() + static_cast<std::size_t>(y) * rowBytes;
      if (keepIndices) {
        for (std::int32_t x = 0; x < width_; ++x)
          SetIndexAt(dst, format, x, IndexAt(src, oldFormat, x));
        continue;
      }
      // A 24-bit target takes DecodeRow's triples as they are, so they are decoded straight into
      // the new row.
      if (format == TPixelFormat::Bits24) {
        DecodeRow(src, oldFormat, width_, colorTable_, dst);
        continue;
      }
      DecodeRow(src, oldFormat, width_, colorTable_, scratch.data());
      const std::uint8_t* bgr = scratch.data();
      if (toIndexed) {
        for (std::int32_t x = 0; x < width_; ++x, bgr += 3)
          SetIndexAt(dst, format, x, matcher->Match(bgr));
      } else {
        for (std::int32_t x = 0; x < width_; ++x, bgr += 3) EncodeTrueColor(dst, format, x, bgr);
      }
    }
  }
  // The old table was still needed for decoding above, so the table is replaced only after every
  // row is converted.
  format_ = format;
  rowBytes_ = rowBytes;
  pixels_ = std::move(pixels);
  colorTable_ = std::move(newTable);
}

// Indexed pixels are looked up directly. True-colour pixels are decoded one at a time by moving
// the row pointer x times the pixel size, for example 2 bytes for 15- and 16-bit formats.
std::uint32_t TBitmap::PixelColor(std::int32_t x, std::int32_t y) const {
  if (x < 0 || x >= width_ || y < 0 || y >= height_ || !pixels_) throw ERangeError();
  const std::uint8_t* row = ScanLine(y);
  std::uint8_t bgr[3] = {0, 0, 0};  // indices beyond the table read as black
  if (IsIndexed(format_)) {
    const std::uint8_t index = IndexAt(row, format_, x);
    if (index < colorTable_.size()) {
      const RGBQuad& q = colorTable_[index];
      bgr[0] = q.Blue;
      bgr[1] = q.Green;
      bgr[2] = q.Red;
    }
  } else {
    const int bytes = BitsPerPixel(format_) / 8;
    DecodeRow(row + static_cast<std::size_t>(x) * static_cast<std::size_t>(bytes), format_, 1,
              colorTable_, bgr);
  }
  return bgr[2] | (std::uint32_t{bgr[1]} << 8) | (std::uint32_t{bgr[0]} << 16);
}

TBitmap TBitmap::CreateMask() const {
  TBitmap mask(width_, height_, TPixelFormat::Bits1);
  mask.SetColorTable({{0, 0, 0, 0}, {255, 255, 255, 0}});
  if (Empty() || !pixels_) return mask;
  // The key is put in blue, green, red order to match DecodeRow's triples. The mask reflects the
  // transparent colour whether or not the Transparent flag is set.
  const std::uint8_t key[3] = {static_cast<std::uint8_t>((transparentColor_ >> 16) & 0xFF),
                               static_cast<std::uint8_t>((transparentColor_ >> 8) & 0xFF),
                               static_cast<std::uint8_t>(transparentColor_ & 0xFF)};
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width_) * 3);
  for (std::int32_t y = 0; y < height_; ++y) {
    DecodeRow(ScanLine(y), format_, width_, colorTable_, bgr.data());
    std::uint8_t* dst = mask.ScanLine(y);
    for (std::int32_t x = 0; x < width_; ++x)
      if (std::memcmp(&bgr[static_cast<std::size_t>(x) * 3], key, 3) == 0)
        SetIndexAt(dst, TPixelFormat::Bits1, x, 1);
  }
  return mask;
}

// Checks for the two-byte BMP signature, then reads the file header and the 40-byte info header at
// their standard offsets. Every read offset lies below the 54 bytes the size check ensures.
void TBitmap::LoadFromBmpMemory(std::span<const std::uint8_t> bmp) {
  constexpr std::size_t kFileHeader = 14;
  if (bmp.size() < kFileHeader + 40 || bmp[0] != 0x42 || bmp[1] != 0x4D) RaiseInvalidBitmap();
  const std::uint32_t pixelOffset = ReadLe(bmp, 10, 4);
  const std::uint32_t infoSize = ReadLe(bmp, 14, 4);
  const auto width = static_cast<std::int32_t>(ReadLe(bmp, 18, 4));
  const auto rawHeight = static_cast<std::int32_t>(ReadLe(bmp, 22, 4));
  const std::uint32_t planes = ReadLe(bmp, 26, 2);
  const std::uint32_t bitCount = ReadLe(bmp, 28, 2);
  const std::uint32_t compression = ReadLe(bmp, 30, 4);
  const std::uint32_t colorsUsed = ReadLe(bmp, 46, 4);
  // Only uncompressed 8- and 24-bit images are accepted. INT32_MIN is refused because negating it
  // would overflow.
  if (infoSize < 40 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || planes != 1 ||
      (bitCount != 8 && bitCount != 24) || compression != 0)
    RaiseInvalidBitmap();
  // A positive height means rows are stored bottom-up; a negative one means top-down.
  const bool bottomUp = rawHeight > 0;
  const std::int32_t height = bottomUp ? rawHeight : -rawHeight;

  std::vector<RGBQuad> table;
  if (bitCount == 8) {
    // A colours-used count of 0 means a full 256-entry table. The table starts right after the
    // info header, and its end is checked in 64 bits against the data.
    const std::uint32_t count = colorsUsed == 0 ? 256 : colorsUsed;
    const std::uint64_t tableAt = kFileHeader + std::uint64_t{infoSize};
    if (count > 256 || tableAt + std::uint64_t{count} * 4 > bmp.size()) RaiseInvalidBitmap();
    table.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = static_cast<std::size_t>(tableAt) + i * 4;
      table[i] = {bmp[at], bmp[at + 1], bmp[at + 2], 0};
    }
  }
  const TPixelFormat format = bitCount == 8 ? TPixelFormat::Bits8 : TPixelFormat::Bits24;
  // BMP rows are padded to 4 bytes, the same padding this raster uses, so rows copy one for one.
  const std::int32_t rowBytes = RowByteCount(width, static_cast<std::int32_t>(bitCount), 32);
  const std::uint64_t size =
      std::uint64_t{static_cast<std::uint32_t>(rowBytes)} * static_cast<std::uint32_t>(height);
  // The pixel data must fit after pixelOffset. The check subtracts only after pixelOffset is known
  // to be in range, so it cannot wrap.
  if (pixelOffset > bmp.size() || size > bmp.size() - pixelOffset) RaiseInvalidBitmap();

  std::shared_ptr<std::vector<std::uint8_t>> pixels;
  try {
    pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EOutOfResources();
  }
  const std::uint8_t* source = bmp.data() + pixelOffset;
  for (std::int32_t y = 0; y < height; ++y) {
    // Bottom-up files are flipped so that row 0 is the top row.
    const std::int32_t from = bottomUp ? height - 1 - y : y;
    std::memcpy(pixels->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes),
                source + static_cast<std::size_t>(from) * static_cast<std::size_t>(rowBytes),
                static_cast<std::size_t>(rowBytes));
  }
  // Fields change only after every check and copy succeed. Transparency settings are left as they
  // were.
  width_ = width;
  height_ = height;
  format_ = format;
  rowBytes_ = rowBytes;
  pixels_ = std::move(pixels);
  colorTable_ = std::move(table);
}

void TBitmap::Draw(TBitmap& target, int x, int y) const { DrawMasked(target, x, y, nullptr); }

void TBitmap::DrawMasked(TBitmap& target, int x, int y, const TBitmap* mask) const {
  if (Empty() || target.Empty() || !pixels_) return;
  if (mask && (mask->PixelFormat() != TPixelFormat::Bits1 || mask->Width() != width_ ||
               mask->Height() != height_))
    throw EInvalidGraphicOperation("Mask does not fit the raster");
  // Drawing onto itself reads from a shared copy, so that no row is read after it was written.
  const TBitmap self = *this;
  // The copy shares the buffer without copying pixels. When drawing onto itself, target.ScanLine
  // unshares this raster, so self keeps reading the original pixels.
  const TBitmap& source = (&target == this) ? self : *this;
  // Clips to the target. With x = -3, a width of 10 and a target width of 5, columns 3 to 7 land
  // on target columns 0 to 4.
  const std::int32_t firstColumn = std::max(0, -x);
  const std::int32_t lastColumn = std::min(width_, target.Width() - x);  // exclusive
  const std::int32_t firstRow = std::max(0, -y);
  const std::int32_t lastRow = std::min(height_, target.Height() - y);
  if (firstColumn >= lastColumn || firstRow >= lastRow) return;

  const TPixelFormat targetFormat = target.PixelFormat();
  std::unique_ptr<NearestMatcher> matcher;
  // Indexed targets get the nearest entry of their own colour table, and one matcher serves the
  // whole call.
  if (IsIndexed(targetFormat)) matcher = std::make_unique<NearestMatcher>(target.ColorTable());
  const std::uint8_t key[3] = {static_cast<std::uint8_t>((transparentColor_ >> 16) & 0xFF),
                               static_cast<std::uint8_t>((transparentColor_ >> 8) & 0xFF),
                               static_cast<std::uint8_t>(transparentColor_ & 0xFF)};
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width_) * 3);
  for (std::int32_t row = firstRow; row < lastRow; ++row) {
    // Decodes the whole source row even when clipped, using this raster's format and colour table.
    DecodeRow(source.ScanLine(row), format_, width_, colorTable_, bgr.data());
    std::uint8_t* dst = target.ScanLine(row + y);
    const std::uint8_t* maskRow = mask ? mask->ScanLine(row) : nullptr;
    for (std::int32_t column = firstColumn; column < lastColumn; ++column) {
      const std::uint8_t* pixel = &bgr[static_cast<std::size_t>(column) * 3];
      // A skipped pixel leaves the target's pixel as it was. The transparent-colour test comes
      // before the mask, and either one is enough to skip the pixel.
      if (transparent_ && std::memcmp(pixel, key, 3) == 0) continue;
      if (maskRow && IndexAt(maskRow, TPixelFormat::Bits1, column)) continue;
      if (matcher)
        SetIndexAt(dst, targetFormat, column + x, matcher->Match(pixel));
      else
        EncodeTrueColor(dst, targetFormat, column + x, pixel);
    }
  }
}

}  // namespace leafloom

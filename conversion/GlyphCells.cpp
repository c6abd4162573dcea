#include "conversion/GlyphCells.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "conversion/PageRaster.h"
#include "platform/Canvas.h"
#include "platform/CodePage.h"
#include "platform/FontFace.h"

namespace leafloom {

namespace {

// Cell rows are stored and copied in blocks of this many indices; the bytes past a cell's
// advance hold the background, which the next cell of the line overwrites.
constexpr std::int32_t kBlock = 16;

}  // namespace

GlyphCellStore::GlyphCellStore(std::uint32_t background, RowMapper map)
    : background_(background), map_(map) {
  TBitmap one(1, 1);
  one.Fill(background_);
  map_(one.ScanLine(0), 4, &backgroundIndex_, 1);
}

GlyphCellStore::~GlyphCellStore() = default;

std::unique_ptr<GlyphCellStore::Cell> GlyphCellStore::MakeCell(std::string_view bytes,
                                                               PageRaster& raster) const {
  auto cell = std::make_unique<Cell>();
  const std::u32string decoded = AnsiToUtf32(bytes);
  // Bytes that do not decode to one character alone may decode otherwise inside a page.
  if (decoded.size() != 1 || (decoded[0] == U'?' && bytes != "?")) return cell;
  const char32_t character = decoded[0];
  TCanvas& canvas = raster.Canvas();
  TFontFace& face = canvas.Face();
  const std::int32_t cellHeight = face.CellHeight();
  const TFontFace::Glyph& glyph = face.GlyphFor(character);
  // A tab the face has no glyph for is not drawn at all: no cell, no advance.
  if (!glyph.Present && character == U'\t') {
    cell->Usable = true;
    return cell;
  }
  cell->Advance = glyph.Advance;
  const std::int32_t left = glyph.Left;
  const std::int32_t top = face.Ascent() - glyph.Top;
  const std::uint8_t* coverage = face.Coverage(glyph);
  for (std::int32_t row = 0; row < glyph.Rows; ++row)
    for (std::int32_t col = 0; col < glyph.Width; ++col) {
      if (coverage[static_cast<std::size_t>(row) * glyph.Width + col] == 0) continue;
      const std::int32_t x = left + col, y = top + row;
      if (x < 0 || x >= cell->Advance || y < 0 || y >= cellHeight) return cell;
    }
  if (canvas.Font().StrikeOut && face.Ascent() - std::max(1, face.Ascent() / 3) < 0) return cell;
  if (cell->Advance <= 0) {
    cell->Advance = 0;
    cell->Usable = true;
    return cell;
  }
  // A cell larger than the raster cannot be drawn on it; its pages take the true-colour way.
  if (cell->Advance > raster.Width() || cellHeight > raster.Height()) return cell;

  cell->Usable = true;
  cell->Stride = (cell->Advance + kBlock - 1) / kBlock * kBlock;
  const std::uint32_t brush = canvas.BrushColor();
  canvas.SetBrushColor(background_);
  canvas.FillRect(0, 0, cell->Advance, cellHeight);
  canvas.DrawCharacterAt(character, 0, 0);
  canvas.SetBrushColor(brush);
  const std::size_t size = static_cast<std::size_t>(cell->Stride) * cellHeight;
  cell->Pixels = std::make_unique<std::uint8_t[]>(size);
  std::memset(cell->Pixels.get(), backgroundIndex_, size);
  const TBitmap& drawn = raster.Bitmap();
  for (std::int32_t row = 0; row < cellHeight; ++row)
    map_(drawn.ScanLine(row), 4, cell->Pixels.get() + static_cast<std::size_t>(row) * cell->Stride,
         cell->Advance);
  return cell;
}

const GlyphCellStore::Cell& GlyphCellStore::CellFor(std::uint32_t key, std::string_view bytes,
                                                    PageRaster& raster) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = cells_.find(key);
    if (found != cells_.end()) return *found->second;
  }
  // Drawn outside the lock, on the caller's raster, so that threads meeting new characters at
  // once do not wait for each other; the first cell stored wins (any other is the same).
  std::unique_ptr<Cell> made = MakeCell(bytes, raster);
  std::lock_guard<std::mutex> guard(lock_);
  return *cells_.try_emplace(key, std::move(made)).first->second;
}

namespace {
// A raster of its own is only for drawing cells; any size a character cell of a page fits.
constexpr std::int32_t kOwnRasterSize = 256;
}  // namespace

GlyphCells::GlyphCells(GlyphCellStore& store, PageRaster& raster)
    : store_(store), raster_(raster) {}

GlyphCells::GlyphCells(const TFont& font, std::uint32_t background, GlyphCellStore::RowMapper map)
    : ownStore_(std::make_unique<GlyphCellStore>(background, map)),
      ownRaster_(std::make_unique<PageRaster>(kOwnRasterSize, kOwnRasterSize, font)),
      store_(*ownStore_),
      raster_(*ownRaster_) {}

GlyphCells::~GlyphCells() = default;

const GlyphCellStore::Cell& GlyphCells::CellFor(std::uint32_t key, std::string_view bytes) {
  const GlyphCellStore::Cell** slot = nullptr;
  if (key <= 0xFFFF) {
    if (shortKeys_.empty()) shortKeys_.assign(0x10000, nullptr);
    slot = &shortKeys_[key];
  } else {
    slot = &longKeys_.try_emplace(key, nullptr).first->second;
  }
  if (*slot == nullptr) *slot = &store_.CellFor(key, bytes, raster_);
  return **slot;
}

bool GlyphCells::DrawPage(std::string_view ansi, std::uint8_t* indices, std::int32_t width,
                          std::int32_t height) {
  if (width <= 0 || height <= 0) return false;
  if (cellHeight_ == 0) cellHeight_ = raster_.Canvas().Face().CellHeight();
  const std::int32_t cellHeight = cellHeight_;
  std::memset(indices, store_.BackgroundIndex(), static_cast<std::size_t>(width) * height);
  const auto* p = reinterpret_cast<const std::uint8_t*>(ansi.data());
  const auto* end = p + ansi.size();
  std::int32_t x = 0, y = 0;
  while (p < end) {
    const std::uint8_t lead = *p;
    if (lead == '\r' || lead == '\n') {
      p += lead == '\r' && end - p > 1 && p[1] == '\n' ? 2 : 1;
      x = 0;
      y += cellHeight;
      if (y >= height) break;
      continue;
    }
    // The characters of the ANSI code page (GB18030): one byte, two, or four.
    std::uint32_t key = lead;
    std::size_t length = 1;
    if (lead >= 0x80) {
      if (lead == 0x80 || lead == 0xFF || end - p < 2) return false;
      const std::uint8_t second = p[1];
      if ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE)) {
        key = static_cast<std::uint32_t>(lead) << 8 | second;
        length = 2;
      } else if (second >= 0x30 && second <= 0x39 && end - p >= 4 && p[2] >= 0x81 && p[2] <= 0xFE &&
                 p[3] >= 0x30 && p[3] <= 0x39) {
        key = static_cast<std::uint32_t>(lead) << 24 | static_cast<std::uint32_t>(second) << 16 |
              static_cast<std::uint32_t>(p[2]) << 8 | p[3];
        length = 4;
      } else {
        return false;
      }
    }
    const std::string_view bytes(reinterpret_cast<const char*>(p), length);
    p += length;
    // Past the right edge nothing is drawn and the pen stays.
    if (x >= width) continue;
    const GlyphCellStore::Cell& cell = CellFor(key, bytes);
    if (!cell.Usable) return false;
    if (cell.Advance == 0) continue;
    const std::int32_t rows = std::min(cellHeight, height - y);
    const std::uint8_t* src = cell.Pixels.get();
    std::uint8_t* dst = indices + static_cast<std::size_t>(y) * width + x;
    if (x + cell.Stride <= width) {
      for (std::int32_t row = 0; row < rows; ++row, src += cell.Stride, dst += width)
        for (std::int32_t at = 0; at < cell.Stride; at += kBlock)
          std::memcpy(dst + at, src + at, kBlock);
    } else {
      const auto count = static_cast<std::size_t>(std::min(cell.Advance, width - x));
      for (std::int32_t row = 0; row < rows; ++row, src += cell.Stride, dst += width)
        std::memcpy(dst, src, count);
    }
    x += cell.Advance;
  }
  return true;
}

}  // namespace leafloom

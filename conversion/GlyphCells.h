#pragma once
// Pages drawn straight into a frame's colour indices. Each character's cell (its background, its
// glyph, underline and strike-out, as the page drawing leaves them) is drawn once per face and
// size and mapped to indices once; a page is then one copy per cell row. Only colour reductions
// that map every pixel on its own can use it, and only pages whose characters all stay inside
// their cells: anything else is left to the true-colour drawing, which gives the same indices.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Font.h"

namespace leafloom {

class PageRaster;

/// The cells of one face, size and mapping, made once and shared by every thread that draws
/// pages with them.
class GlyphCellStore {
 public:
  /// Maps `width` pixels of 4 bytes (blue, green, red, unused) to colour indices.
  using RowMapper = void (*)(const std::uint8_t* pixels, std::int32_t pixelBytes,
                             std::uint8_t* indices, std::int32_t width);

  struct Cell {
    std::int32_t Advance = 0;
    std::int32_t Stride = 0;                 ///< bytes per row: Advance rounded up to whole blocks
    std::unique_ptr<std::uint8_t[]> Pixels;  ///< cell-height rows of Stride indices
    bool Usable = false;  ///< drawn wholly inside the cell, from one plain character
  };

  /// Cells on the background colour (0x00BBGGRR), mapped to indices by `map`.
  GlyphCellStore(std::uint32_t background, RowMapper map);
  ~GlyphCellStore();
  GlyphCellStore(const GlyphCellStore&) = delete;
  GlyphCellStore& operator=(const GlyphCellStore&) = delete;

  std::uint8_t BackgroundIndex() const { return backgroundIndex_; }
  /// The cell of the character whose ANSI bytes are `bytes` (`key` packs them), drawn on
  /// `raster` (whose top-left corner it overwrites) when no thread has made it yet. The
  /// reference stays valid for the store's life. Safe to call from any thread, each with a
  /// raster of its own in the store's font.
  const Cell& CellFor(std::uint32_t key, std::string_view bytes, PageRaster& raster);

 private:
  std::unique_ptr<Cell> MakeCell(std::string_view bytes, PageRaster& raster) const;

  const std::uint32_t background_;
  const RowMapper map_;
  std::uint8_t backgroundIndex_ = 0;
  std::mutex lock_;
  std::unordered_map<std::uint32_t, std::unique_ptr<Cell>> cells_;
};

/// One thread's page drawing from a store: a lookup table of its own in front of the shared one.
class GlyphCells {
 public:
  /// New cells are drawn on `raster`, the thread's page raster (borrowed).
  GlyphCells(GlyphCellStore& store, PageRaster& raster);
  /// With a store and a raster of its own.
  GlyphCells(const TFont& font, std::uint32_t background, GlyphCellStore::RowMapper map);
  ~GlyphCells();
  GlyphCells(const GlyphCells&) = delete;
  GlyphCells& operator=(const GlyphCells&) = delete;

  /// Draws an ANSI page text from the top-left corner into width x height indices (rows of
  /// `width` bytes), as TCanvas::DrawText on a cleared raster followed by the mapper would.
  /// Returns false, leaving the indices undefined, for a page it cannot draw that way: a
  /// visible character reaching outside its cell, or bytes that are not plain characters.
  bool DrawPage(std::string_view ansi, std::uint8_t* indices, std::int32_t width,
                std::int32_t height);

 private:
  const GlyphCellStore::Cell& CellFor(std::uint32_t key, std::string_view bytes);

  std::unique_ptr<GlyphCellStore> ownStore_;
  std::unique_ptr<PageRaster> ownRaster_;
  GlyphCellStore& store_;
  PageRaster& raster_;
  std::int32_t cellHeight_ = 0;
  // One- and two-byte characters by their bytes; four-byte ones in the map.
  std::vector<const GlyphCellStore::Cell*> shortKeys_;
  std::unordered_map<std::uint32_t, const GlyphCellStore::Cell*> longKeys_;
};

}  // namespace leafloom

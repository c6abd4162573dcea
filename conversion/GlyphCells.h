#pragma once
// Pages drawn straight into a frame's colour indices. Each character's cell (its background, its
// glyph, underline and strike-out, as the page drawing leaves them) is drawn once per face and
// size and mapped to indices once; a page is then one copy per cell row. Only colour reductions
// that map every pixel on its own can use it, and only pages whose characters all stay inside
// their cells: anything else is left to the true-colour drawing, which gives the same indices.

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Font.h"

namespace leafloom {

class TCanvas;

class GlyphCells {
 public:
  /// Maps `width` pixels of 4 bytes (blue, green, red, unused) to colour indices.
  using RowMapper = void (*)(const std::uint8_t* pixels, std::int32_t pixelBytes,
                             std::uint8_t* indices, std::int32_t width);

  /// Cells in `font` on the background colour (0x00BBGGRR), mapped to indices by `map`.
  GlyphCells(const TFont& font, std::uint32_t background, RowMapper map);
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
  struct Cell {
    std::int32_t Advance = 0;
    std::int32_t Stride = 0;  // bytes per row in pixels_: Advance rounded up to whole blocks
    std::size_t Offset = 0;   // first row in pixels_
    bool Usable = false;      // drawn wholly inside the cell, from one plain character
  };
  /// The cell of the character whose ANSI bytes are `key` (1, 2 or 4 of them, packed).
  const Cell& CellFor(std::uint32_t key, std::string_view bytes);
  Cell MakeCell(std::string_view bytes);

  const std::uint32_t background_;
  const RowMapper map_;
  TBitmap scratch_;
  std::unique_ptr<TCanvas> canvas_;
  std::int32_t cellHeight_ = 0;
  std::uint8_t backgroundIndex_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::vector<Cell> cells_;
  // One- and two-byte characters by their bytes; four-byte ones in the map.
  std::vector<std::int32_t> shortKeys_;
  std::unordered_map<std::uint32_t, std::int32_t> longKeys_;
};

}  // namespace leafloom

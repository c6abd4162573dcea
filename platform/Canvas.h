#pragma once
// Text drawing straight into a device-format raster: measurements, rectangle fills and the
// multi-line drawing of page texts.

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Font.h"

namespace leafloom {

class TBitmap;
class TFontFace;

class TCanvas {
 public:
  /// Draws on the borrowed raster (Device or 32-bit format) in the given font.
  TCanvas(TBitmap& bitmap, const TFont& font);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  const TFont& Font() const { return font_; }
  TFontFace& Face() { return *face_; }
  /// The fill colour (0x00BBGGRR) of rectangles and of the cells behind characters.
  std::uint32_t BrushColor() const { return brush_; }
  void SetBrushColor(std::uint32_t color) { brush_ = color; }

  /// Sum of the advances of the ANSI string's characters, in pixels.
  std::int32_t TextWidth(std::string_view ansi);
  /// The font's cell height (ascent + descent), in pixels.
  std::int32_t TextHeight(std::string_view ansi);

  /// Fills [left, right) x [top, bottom), clipped to the raster, with the brush colour.
  void FillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

  /// Draws an ANSI text from the top-left corner of the rectangle, clipped to it and to the
  /// raster: lines end at CR LF, a lone CR or a lone LF; every other character is drawn as it
  /// is ("&" too: there is no mnemonic prefix); tabs are drawn as the face's glyph for them
  /// (nothing when it has none); every character stands on an opaque cell of the brush colour.
  void DrawText(std::string_view ansi, std::int32_t left, std::int32_t top, std::int32_t right,
                std::int32_t bottom);
  /// Draws one character as DrawText draws it, with its pen at (x, y) and clipped to the raster;
  /// returns its advance.
  std::int32_t DrawCharacterAt(char32_t character, std::int32_t x, std::int32_t y);

 private:
  void DrawCharacter(char32_t character, std::int32_t x, std::int32_t y, bool underline,
                     std::int32_t clipLeft, std::int32_t clipTop, std::int32_t clipRight,
                     std::int32_t clipBottom, std::int32_t& advance);

  TBitmap& bitmap_;
  TFont font_;
  std::unique_ptr<TFontFace> face_;
  std::uint32_t brush_ = 0x00FFFFFF;
  std::uint8_t* pixels_ = nullptr;  // row 0 of the raster during one drawing call
  std::int32_t rowBytes_ = 0;
};

}  // namespace leafloom

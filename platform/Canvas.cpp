/*
 * Draws text and fills rectangles straight into the bytes of a 32-bit raster. Each public drawing
 * call checks the raster first: an empty one returns early and any other pixel format raises
 * EInvalidGraphicOperation. It then clips to the raster and, while text is drawn, sets pixels_ and
 * rowBytes_ for that call only. DrawCharacter reads those two fields and takes glyph metrics and
 * coverage from face_. Colours arrive as 0x00BBGGRR values and are packed into device pixels of
 * blue, green, red, 0.
 */
#include "platform/Canvas.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/Bitmap.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FontFace.h"

namespace leafloom {

namespace {

struct Rgb {
  std::uint8_t Blue, Green, Red;
};

// Splits a 0x00BBGGRR value: 0x00FF8000 gives Blue 0xFF, Green 0x80, Red 0x00.
Rgb FromColorValue(std::uint32_t color) {
  return {static_cast<std::uint8_t>((color >> 16) & 0xFF),
          static_cast<std::uint8_t>((color >> 8) & 0xFF), static_cast<std::uint8_t>(color & 0xFF)};
}

// Coverage runs from 0 to 255 and the result rounds to the nearest value: back 0, fore 255 and
// coverage 128 give (32640 + 127) / 255 = 128.
std::uint8_t Mix(std::uint8_t back, std::uint8_t fore, std::uint32_t coverage) {
  return static_cast<std::uint8_t>((back * (255 - coverage) + fore * coverage + 127) / 255);
}

// A device pixel as one 32-bit store: blue, green, red, 0 in memory order.
std::uint32_t Packed(const Rgb& c) {
  const std::uint8_t bytes[4] = {c.Blue, c.Green, c.Red, 0};
  std::uint32_t value;
  // Building the value from bytes keeps the memory order the same on any byte order.
  std::memcpy(&value, bytes, 4);
  return value;
}

// p needs room for count * 4 bytes; a count of 0 or less writes nothing.
void FillPixels(std::uint8_t* p, std::int32_t count, std::uint32_t value) {
  for (std::int32_t i = 0; i < count; ++i, p += 4) std::memcpy(p, &value, 4);
}

}  // namespace

TCanvas::TCanvas(TBitmap& bitmap, const TFont& font)
    : bitmap_(bitmap), font_(font), face_(std::make_unique<TFontFace>(font)) {}

TCanvas::~TCanvas() = default;

std::int32_t TCanvas::TextWidth(std::string_view ansi) {
  std::int32_t width = 0;
  for (char32_t c : AnsiToUtf32(ansi)) width += face_->GlyphFor(c).Advance;
  return width;
}

// Every string measures one cell high, whatever it holds.
std::int32_t TCanvas::TextHeight(std::string_view /*ansi*/) { return face_->CellHeight(); }

void TCanvas::FillRect(std::int32_t left, std::int32_t top, std::int32_t right,
                       std::int32_t bottom) {
  if (bitmap_.Empty()) return;
  if (BitsPerPixel(bitmap_.PixelFormat()) != 32)
    throw EInvalidGraphicOperation("Text drawing needs a 32-bit raster");
  // A rectangle that is empty or lies wholly outside the raster returns before any pixel is
  // touched.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, bitmap_.Width());
  bottom = std::min(bottom, bitmap_.Height());
  if (left >= right || top >= bottom) return;
  // One row is filled pixel by pixel; the others are copies of it.
  const std::uint32_t fill = Packed(FromColorValue(brush_));
  const std::size_t rowBytes = static_cast<std::size_t>(right - left) * 4;
  // One unsharing and one range check; rows follow each other in memory.
  std::uint8_t* base = bitmap_.ScanLine(0);
  const std::ptrdiff_t stride = bitmap_.RowBytes();
  std::uint8_t* first = base + top * stride + static_cast<std::ptrdiff_t>(left) * 4;
  FillPixels(first, right - left, fill);
  for (std::int32_t y = top + 1; y < bottom; ++y)
    std::memcpy(base + y * stride + static_cast<std::ptrdiff_t>(left) * 4, first, rowBytes);
}

void TCanvas::DrawText(std::string_view ansi, std::int32_t left, std::int32_t top,
                       std::int32_t right, std::int32_t bottom) {
  if (bitmap_.Empty()) return;
  if (BitsPerPixel(bitmap_.PixelFormat()) != 32)
    throw EInvalidGraphicOperation("Text drawing needs a 32-bit raster");
  const std::int32_t clipLeft = std::max(left, 0);
  const std::int32_t clipTop = std::max(top, 0);
  const std::int32_t clipRight = std::min(right, bitmap_.Width());
  const std::int32_t clipBottom = std::min(bottom, bitmap_.Height());
  if (clipLeft >= clipRight || clipTop >= clipBottom) return;
  // One unsharing and one range check for the whole call; rows follow each other in memory.
  pixels_ = bitmap_.ScanLine(0);
  rowBytes_ = bitmap_.RowBytes();

  const std::u32string text = AnsiToUtf32(ansi);
  const std::int32_t lineHeight = face_->CellHeight();
  // The pen starts at the unclipped corner, so text that begins above or left of the raster keeps
  // its layout and only its pixels are cut.
  std::int32_t x = left;
  std::int32_t y = top;
  // Every character is drawn as it is: "&" in a book ("R&D", "Tom & Jerry") is text, not a
  // mnemonic prefix.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'\r' || c == U'\n') {
      // CR LF counts as one break, so "a\r\nb" makes two lines, not three.
      if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      x = left;
      y += lineHeight;
      // A line that starts at or below the clip bottom cannot show, and neither can any line after
      // it.
      if (y >= clipBottom) break;
      continue;
    }
    std::int32_t advance = 0;
    // Past the right edge the advance stays 0, so x stays there and the rest of the line is
    // skipped until the next break.
    if (x < clipRight)
      DrawCharacter(c, x, y, font_.Underline, clipLeft, clipTop, clipRight, clipBottom, advance);
    x += advance;
  }
  pixels_ = nullptr;
}

std::int32_t TCanvas::DrawCharacterAt(char32_t character, std::int32_t x, std::int32_t y) {
  // With no pixels only the advance is measured.
  if (bitmap_.Empty()) return face_->GlyphFor(character).Advance;
  if (BitsPerPixel(bitmap_.PixelFormat()) != 32)
    throw EInvalidGraphicOperation("Text drawing needs a 32-bit raster");
  pixels_ = bitmap_.ScanLine(0);
  rowBytes_ = bitmap_.RowBytes();
  std::int32_t advance = 0;
  DrawCharacter(character, x, y, font_.Underline, 0, 0, bitmap_.Width(), bitmap_.Height(), advance);
  pixels_ = nullptr;
  return advance;
}

void TCanvas::DrawCharacter(char32_t character, std::int32_t x, std::int32_t y, bool underline,
                            std::int32_t clipLeft, std::int32_t clipTop, std::int32_t clipRight,
                            std::int32_t clipBottom, std::int32_t& advance) {
  const TFontFace::Glyph& glyph = face_->GlyphFor(character);
  // A tab the face has no glyph for is left out altogether.
  if (!glyph.Present && character == U'\t') return;
  advance = glyph.Advance;
  const std::int32_t ascent = face_->Ascent();
  const std::int32_t cellHeight = face_->CellHeight();
  const Rgb back = FromColorValue(brush_);
  const Rgb fore = FromColorValue(font_.Color);

  // The opaque cell behind the character.
  const std::int32_t cellLeft = std::max(x, clipLeft);
  // The cell is the advance wide and the cell height tall, clipped; a zero-width cell fills
  // nothing.
  const std::int32_t cellRight = std::min(x + advance, clipRight);
  const std::int32_t cellTop = std::max(y, clipTop);
  const std::int32_t cellBottom = std::min(y + cellHeight, clipBottom);
  const std::uint32_t backPixel = Packed(back);
  const std::uint32_t forePixel = Packed(fore);
  if (cellLeft < cellRight)
    for (std::int32_t row = cellTop; row < cellBottom; ++row)
      FillPixels(pixels_ + static_cast<std::ptrdiff_t>(row) * rowBytes_ + cellLeft * 4,
                 cellRight - cellLeft, backPixel);

  // The glyph, clipped to the rectangle (it may reach outside its own cell).
  const std::int32_t gx = x + glyph.Left;
  // glyph.Top counts up from the baseline: with ascent 12 and Top 9, the glyph's first row lands
  // at y + 3.
  const std::int32_t gy = y + ascent - glyph.Top;
  const std::int32_t fromCol = std::max(gx, clipLeft);
  const std::int32_t toCol = std::min(gx + glyph.Width, clipRight);
  const std::int32_t fromRow = std::max(gy, clipTop);
  const std::int32_t toRow = std::min(gy + glyph.Rows, clipBottom);
  const std::uint8_t* coverage = face_->Coverage(glyph);
  for (std::int32_t row = fromRow; row < toRow; ++row) {
    // Coverage holds glyph.Width bytes per row; this skips the rows and columns lost to clipping.
    const std::uint8_t* src =
        coverage + static_cast<std::ptrdiff_t>(row - gy) * glyph.Width + (fromCol - gx);
    std::uint8_t* p = pixels_ + static_cast<std::ptrdiff_t>(row) * rowBytes_ + fromCol * 4;
    for (std::int32_t col = fromCol; col < toCol; ++col, ++src, p += 4) {
      const std::uint32_t a = *src;
      if (a == 0) continue;
      // Full coverage stores the packed pixel; partial coverage mixes only the three colour bytes
      // and leaves the fourth as it was.
      if (a == 255) {
        std::memcpy(p, &forePixel, 4);
      } else {
        p[0] = Mix(p[0], fore.Blue, a);
        p[1] = Mix(p[1], fore.Green, a);
        p[2] = Mix(p[2], fore.Red, a);
      }
    }
  }

  // Paints one row of the clipped cell in the text colour; a row outside the clip draws nothing.
  auto line = [&](std::int32_t row) {
    if (row < clipTop || row >= clipBottom) return;
    if (cellLeft < cellRight)
      FillPixels(pixels_ + static_cast<std::ptrdiff_t>(row) * rowBytes_ + cellLeft * 4,
                 cellRight - cellLeft, forePixel);
  };
  // Underline one row below the baseline, kept inside the cell.
  if (underline) line(y + std::min(ascent + 1, cellHeight - 1));
  // The strike line sits a third of the ascent above the baseline, at least one row: ascent 12
  // puts it at y + 8.
  if (font_.StrikeOut) line(y + ascent - std::max(1, ascent / 3));
}

}  // namespace leafloom

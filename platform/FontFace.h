#pragma once
// A font resolved to an installed face and sized, with a cache of rendered glyphs so that pages
// can be drawn again and again without touching FreeType.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Font.h"

namespace leafloom {

class TFontFace {
 public:
  /// One rendered glyph: a coverage bitmap (0 = background, 255 = full ink) placed relative to
  /// the pen on the baseline.
  struct Glyph {
    std::int32_t Advance = 0;
    std::int32_t Left = 0;  ///< from the pen to the bitmap's left column
    std::int32_t Top = 0;   ///< from the baseline up to the bitmap's top row
    std::int32_t Width = 0;
    std::int32_t Rows = 0;
    std::uint32_t Offset = 0;  ///< where its coverage bytes start in the cache
    bool Present = false;      ///< false when the face has no glyph for the character
  };

  /// Resolves the font: TFont::File when given, otherwise the family through fontconfig ("宋体"
  /// prefers SimSun, AR PL UMing CN, WenQuanYi Bitmap Song, then the best match for Chinese).
  /// Raises EFOpenError when no face can be loaded.
  explicit TFontFace(const TFont& font);
  ~TFontFace();
  TFontFace(const TFontFace&) = delete;
  TFontFace& operator=(const TFontFace&) = delete;

  const std::string& FamilyName() const;
  const std::string& FilePath() const;
  /// True when glyphs come from the face's bitmap strike (crisp, unsmoothed).
  bool UsesBitmapStrike() const;
  std::int32_t PixelSize() const;
  std::int32_t Ascent() const;
  std::int32_t Descent() const;
  std::int32_t CellHeight() const { return Ascent() + Descent(); }

  /// The glyph of a character, rendered on first use and cached; the reference stays valid for
  /// the face's life.
  const Glyph& GlyphFor(char32_t character);
  /// Coverage rows of a glyph: Rows rows of Width bytes.
  const std::uint8_t* Coverage(const Glyph& glyph) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

#ifdef __EMSCRIPTEN__
/// The browser has no installed faces to look a family up in: this face file, put in the file
/// system by the caller, stands for all of them when a font names no file. Empty, the default,
/// refuses such fonts with EFOpenError.
void SetInstalledFaceFile(std::string file);
#endif

}  // namespace leafloom

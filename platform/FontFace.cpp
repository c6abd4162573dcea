/*
 * Turns a TFont into a sized FreeType face and renders its glyphs on demand. Resolve picks the
 * face file from TFont::File, the browser's handed-over file, or a fontconfig search cached per
 * name. The constructor loads that file, chooses between an exact bitmap strike and scaled
 * outlines, and fixes ascent and descent. GlyphFor looks a character up in a flat table or a map,
 * and on a miss Impl::Render draws it once into the deque, with its coverage bytes in Pool.
 */
#include "platform/FontFace.h"

#ifndef __EMSCRIPTEN__
#include <fontconfig/fontconfig.h>
#endif
#include <ft2build.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include "platform/Errors.h"

namespace leafloom {

namespace {

// Where a face lives: its file, the face index inside that file, and the family name to report; an
// empty Family lets the constructor fall back to FreeType's own name.
struct FaceLocation {
  std::string File;
  int Index = 0;
  std::string Family;
};

#ifndef __EMSCRIPTEN__
// fontconfig keeps one process-wide configuration; lookups are serialised here.
std::mutex& FontconfigLock() {
  static std::mutex lock;
  return lock;
}

// Our own configuration, released at exit so that leak checkers see a clean process.
FcConfig* Config() {
  struct Holder {
    FcConfig* Config = FcInitLoadConfigAndFonts();
    ~Holder() {
      if (Config) FcConfigDestroy(Config);
    }
  };
  static Holder holder;
  return holder.Config;
}

bool LocationFrom(FcPattern* pattern, FaceLocation& location) {
  FcChar8* file = nullptr;
  // A pattern without a file path cannot be opened, so it is no location; a missing index leaves
  // 0.
  if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) return false;
  int index = 0;
  FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
  FcChar8* family = nullptr;
  location.File = reinterpret_cast<const char*>(file);
  location.Index = index;
  location.Family = FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch
                        ? reinterpret_cast<const char*>(family)
                        : std::string();
  return true;
}

// An installed face whose family is exactly this name.
bool FindInstalled(const std::string& family, FaceLocation& location) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, nullptr);
  // FcFontList applies no substitution, so a family that is not installed yields an empty set
  // rather than a look-alike.
  FcFontSet* set = FcFontList(Config(), pattern, objects);
  bool found = false;
  if (set) {
    // Prefer a file whose own first family is the one asked for (a .ttc holds several).
    for (int i = 0; i < set->nfont && !found; ++i) {
      FcChar8* first = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &first) == FcResultMatch &&
          family == reinterpret_cast<const char*>(first))
        found = LocationFrom(set->fonts[i], location);
    }
    for (int i = 0; i < set->nfont && !found; ++i) found = LocationFrom(set->fonts[i], location);
    // The asked-for name replaces the face's own family, so a face found through a secondary
    // family name reports the name the caller used.
    if (found) location.Family = family;
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

bool BestMatch(const std::string& family, FaceLocation& location) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
  // The configuration's substitutions and defaults must be applied before FcFontMatch; the zh-cn
  // language makes the match favour faces that cover Chinese when the family itself is absent.
  FcConfigSubstitute(Config(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(Config(), pattern, &result);
  bool found = false;
  if (match) {
    found = LocationFrom(match, location);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

// What fontconfig offers for the font's name; throws when nothing can draw it.
FaceLocation Search(const TFont& font) {
  FaceLocation location;
  std::vector<std::string> candidates;
  // The default or empty name tries three song-style families exactly, in this order, before
  // falling back to fontconfig's best match.
  if (font.Name == "宋体" || font.Name.empty())
    candidates = {"SimSun", "AR PL UMing CN", "WenQuanYi Bitmap Song"};
  else
    candidates = {font.Name};
  for (const std::string& name : candidates)
    if (FindInstalled(name, location)) return location;
  if (BestMatch(font.Name.empty() ? "宋体" : font.Name, location)) return location;
  throw EFOpenError(font.Name, "No font face found");
}
#endif

#ifdef __EMSCRIPTEN__
std::string& InstalledFaceFile() {
  static std::string file;
  return file;
}
#endif

FaceLocation Resolve(const TFont& font) {
  // An explicit file bypasses every lookup and always uses face index 0 with no family, so
  // FreeType's own name is reported.
  if (!font.File.empty()) return {font.File, 0, std::string()};
#ifdef __EMSCRIPTEN__
  // The browser has no installed faces to look up: the page hands over a font file.
  if (!InstalledFaceFile().empty()) return {InstalledFaceFile(), 0, std::string()};
  throw EFOpenError(font.Name, "No font face found");
#else
  std::lock_guard<std::mutex> guard(FontconfigLock());
  // Every worker of a run opens the same face: fontconfig is asked once per name (its
  // configuration is read once per process anyway).
  static std::map<std::string, FaceLocation> known;
  // The cache is keyed by name alone. A hit skips Search entirely, and a Search that throws caches
  // nothing, so the next call searches again.
  const auto cached = known.find(font.Name);
  if (cached != known.end()) return cached->second;
  FaceLocation location = Search(font);
  known.emplace(font.Name, location);
  return location;
#endif
}

// Rounds a 26.6 fixed-point value up to whole pixels: 700 (10.94 px) gives (700 + 63) >> 6 = 11.
std::int32_t Ceil26Dot6(FT_Pos value) { return static_cast<std::int32_t>((value + 63) >> 6); }

}  // namespace

#ifdef __EMSCRIPTEN__
void SetInstalledFaceFile(std::string file) { InstalledFaceFile() = std::move(file); }
#endif

struct TFontFace::Impl {
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  std::string Family;
  std::string File;
  bool Strike = false;
  bool Bold = false;
  bool Italic = false;
  std::int32_t Pixels = 12;
  std::int32_t Ascent = 0;
  std::int32_t Descent = 0;
  FT_Int32 LoadFlags = FT_LOAD_DEFAULT;
  FT_Render_Mode RenderMode = FT_RENDER_MODE_NORMAL;

  // Glyphs are kept in a deque so that references handed out stay valid as it grows.
  std::deque<Glyph> Glyphs;
  // calloc: fresh zero pages, so that only the parts of the table a book's characters reach
  // are ever written (each worker of a run has a face of its own).
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  using GlyphTable = std::unique_ptr<const Glyph*[], Free>;
  // A null entry means not yet rendered. A character the face lacks is still rendered once and
  // stored, so it is never looked up again.
  GlyphTable Bmp =
      GlyphTable(static_cast<const Glyph**>(std::calloc(0x10000, sizeof(const Glyph*))));
  std::unordered_map<char32_t, const Glyph*> Astral;
  std::vector<std::uint8_t> Pool;

  ~Impl() {
    if (Face) FT_Done_Face(Face);
    if (Library) FT_Done_FreeType(Library);
  }

  const Glyph& Render(char32_t character);
};

TFontFace::TFontFace(const TFont& font) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  // calloc can fail and leave a null table, so this is checked before any lookup work.
  if (!d.Bmp) throw EOutOfResources();
  const FaceLocation location = Resolve(font);
  if (FT_Init_FreeType(&d.Library) != 0) throw EOutOfResources();
  if (FT_New_Face(d.Library, location.File.c_str(), location.Index, &d.Face) != 0)
    throw EFOpenError(location.File, "Not a font file FreeType can read");
  d.File = location.File;
  d.Family = !location.Family.empty() ? location.Family
             : d.Face->family_name    ? d.Face->family_name
                                      : std::string();
  FT_Select_Charmap(d.Face, FT_ENCODING_UNICODE);
  d.Bold = font.Bold;
  d.Italic = font.Italic;

  // A negative height is the em in pixels; a positive one the whole cell (ascent + descent).
  std::int32_t em = 12;
  if (font.Height < 0) {
    em = -font.Height;
  } else if (font.Height > 0) {
    // Example: Height 16 with units_per_EM 1024, ascender 1100 and descender -300 gives a cell of
    // 1400 and an em of round(16 * 1024 / 1400) = 12. A zero Height keeps 12.
    const long cell = static_cast<long>(d.Face->ascender) - d.Face->descender;
    em = cell > 0 ? static_cast<std::int32_t>(
                        std::lround(static_cast<double>(font.Height) * d.Face->units_per_EM / cell))
                  : font.Height;
    if (em < 1) em = 1;
  }
  d.Pixels = em;

  // A strike is used only when smoothing is off and a strike's y_ppem, a 26.6 value, equals the em
  // exactly; em 12 needs y_ppem 768. Otherwise the outlines are scaled.
  if (!font.Smooth && FT_HAS_FIXED_SIZES(d.Face)) {
    for (int i = 0; i < d.Face->num_fixed_sizes; ++i) {
      if (d.Face->available_sizes[i].y_ppem == static_cast<FT_Pos>(em) * 64 &&
          FT_Select_Size(d.Face, i) == 0) {
        d.Strike = true;
        break;
      }
    }
  }
  if (d.Strike) {
    d.LoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO;
    d.RenderMode = FT_RENDER_MODE_MONO;
  } else {
    if (FT_Set_Pixel_Sizes(d.Face, 0, static_cast<FT_UInt>(em)) != 0)
      throw EFOpenError(d.File, "The face cannot be drawn at this size");
    // FT_LOAD_NO_BITMAP keeps embedded strikes out, so every glyph of a scaled face comes from its
    // outline.
    d.LoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL;
    d.RenderMode = FT_RENDER_MODE_NORMAL;
  }
  // These are the metrics of the size chosen above. FreeType's descender is negative, so it is
  // negated to give a positive depth below the baseline.
  d.Ascent = Ceil26Dot6(d.Face->size->metrics.ascender);
  d.Descent = Ceil26Dot6(-d.Face->size->metrics.descender);
}

TFontFace::~TFontFace() = default;

const std::string& TFontFace::FamilyName() const { return impl_->Family; }
const std::string& TFontFace::FilePath() const { return impl_->File; }
bool TFontFace::UsesBitmapStrike() const { return impl_->Strike; }
std::int32_t TFontFace::PixelSize() const { return impl_->Pixels; }
std::int32_t TFontFace::Ascent() const { return impl_->Ascent; }
std::int32_t TFontFace::Descent() const { return impl_->Descent; }

const TFontFace::Glyph& TFontFace::GlyphFor(char32_t character) {
  Impl& d = *impl_;
  if (character < 0x10000) {
    const Glyph* cached = d.Bmp[character];
    if (cached) return *cached;
    const Glyph& glyph = d.Render(character);
    d.Bmp[character] = &glyph;
    return glyph;
  }
  auto it = d.Astral.find(character);
  if (it != d.Astral.end()) return *it->second;
  const Glyph& glyph = d.Render(character);
  d.Astral.emplace(character, &glyph);
  return glyph;
}

// The pointer is formed afresh from Pool on each call, because a later Render can grow Pool and
// move its bytes; it must not be kept across GlyphFor calls.
const std::uint8_t* TFontFace::Coverage(const Glyph& glyph) const {
  return impl_->Pool.data() + glyph.Offset;
}

const TFontFace::Glyph& TFontFace::Impl::Render(char32_t character) {
  Glyph glyph;
  const FT_UInt index = FT_Get_Char_Index(Face, character);
  glyph.Present = index != 0;
  // A glyph that cannot be loaded or rendered is drawn as nothing, with no advance.
  if (FT_Load_Glyph(Face, index, LoadFlags) == 0) {
    FT_GlyphSlot slot = Face->glyph;
    // Emboldening and obliquing change the slot before rendering; obliquing applies only to
    // outlines, so strike glyphs stay upright.
    if (Bold) FT_GlyphSlot_Embolden(slot);
    if (Italic && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Oblique(slot);
    // A strike glyph already arrives as a bitmap and is used as loaded; an outline is rendered in
    // the mode the constructor chose.
    if (slot->format == FT_GLYPH_FORMAT_BITMAP || FT_Render_Glyph(slot, RenderMode) == 0) {
      const FT_Bitmap& bitmap = slot->bitmap;
      // Advance is rounded to the nearest pixel: 1000 in 26.6 gives (1000 + 32) >> 6 = 16.
      glyph.Advance = static_cast<std::int32_t>((slot->advance.x + 32) >> 6);
      glyph.Left = slot->bitmap_left;
      glyph.Top = slot->bitmap_top;
      glyph.Width = static_cast<std::int32_t>(bitmap.width);
      glyph.Rows = static_cast<std::int32_t>(bitmap.rows);
      glyph.Offset = static_cast<std::uint32_t>(Pool.size());
      Pool.resize(Pool.size() + static_cast<std::size_t>(glyph.Width) * glyph.Rows);
      std::uint8_t* out = Pool.data() + glyph.Offset;
      const int grays = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 1;
      for (std::int32_t y = 0; y < glyph.Rows; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        // For a negative pitch, rows are counted from the buffer's far end, stepping by the
        // pitch's magnitude.
        if (bitmap.pitch < 0)
          row = bitmap.buffer + static_cast<std::ptrdiff_t>(glyph.Rows - 1 - y) * -bitmap.pitch;
        for (std::int32_t x = 0; x < glyph.Width; ++x) {
          std::uint8_t value = 0;
          // Mono bitmaps pack eight pixels per byte, most significant bit first; pixel 10 is bit
          // 0x20 of byte 1.
          if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
            value = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
          else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
            value = static_cast<std::uint8_t>(row[x] * 255 / grays);
          out[static_cast<std::size_t>(y) * glyph.Width + x] = value;
        }
      }
    }
  }
  // Every call appends exactly one glyph, even a failed one with zero size and advance, and the
  // deque keeps earlier references valid.
  Glyphs.push_back(glyph);
  return Glyphs.back();
}

}  // namespace leafloom

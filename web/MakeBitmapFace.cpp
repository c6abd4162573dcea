// Writes the page's small default face: one face of a font file (a .ttc's, or a .ttf) with the
// embedded bitmap strike of one size and every table the renderer reads, but outlines only for
// the glyphs that strike has no bitmap of, so that a few megabytes instead of the whole file reach
// the browser on a first visit. At that size, without smoothing, it draws what the whole face
// draws, glyph for glyph; the page loads the whole file for anything else. FreeType (the build
// machine's) says which glyphs the strike holds. Run by scripts/build-web:
//   MakeBitmapFace FONT INDEX PIXELS OUT   (prints PIXELS, the size it serves)

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Read32(const Bytes& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) throw std::runtime_error("the font file is cut short");
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

std::uint16_t Read16(const Bytes& bytes, std::size_t at) {
  if (at + 2 > bytes.size()) throw std::runtime_error("the font file is cut short");
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

std::uint32_t Tag(const char* name) {
  return std::uint32_t(name[0]) << 24 | std::uint32_t(name[1]) << 16 | std::uint32_t(name[2]) << 8 |
         std::uint32_t(name[3]);
}

// The sum of big-endian 32-bit words, the last one padded with zeros.
std::uint32_t Checksum(const Bytes& bytes, std::size_t from, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < length; at += 4) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
      word = word << 8 | (at + i < length ? bytes[from + at + i] : 0);
    sum += word;
  }
  return sum;
}

struct Table {
  std::uint32_t Tag = 0;
  Bytes Data;
};

// The tables of the face at `index` (a .ttf has just the one, index 0).
std::vector<Table> FaceTables(const Bytes& file, std::uint32_t index) {
  std::size_t directory = 0;
  if (Read32(file, 0) == Tag("ttcf")) {
    if (index >= Read32(file, 8)) throw std::runtime_error("no face of that index");
    directory = Read32(file, 12 + 4 * std::size_t{index});
  } else if (index != 0) {
    throw std::runtime_error("a single-face file has only face 0");
  }
  std::vector<Table> tables;
  const std::uint16_t count = Read16(file, directory + 4);
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t record = directory + 12 + 16 * std::size_t{i};
    const std::uint32_t offset = Read32(file, record + 8);
    const std::uint32_t length = Read32(file, record + 12);
    if (std::size_t{offset} + length > file.size())
      throw std::runtime_error("a table lies past the end of the file");
    tables.push_back(
        {Read32(file, record), Bytes(file.begin() + offset, file.begin() + offset + length)});
  }
  return tables;
}

Table* Find(std::vector<Table>& tables, const char* name) {
  for (Table& table : tables)
    if (table.Tag == Tag(name)) return &table;
  return nullptr;
}

// A face without hinting instructions is hinted by FreeType's auto-hinter, which measures a
// script's heights and stems on these characters' outlines before it hints any glyph of the
// script: they keep their outlines, so that the glyphs drawn from outlines come out the same.
// ASCII holds the Latin ones (and those of the default script), the block of superscripts and
// subscripts those of raised and lowered Latin; the CJK ones follow.
constexpr const char32_t* kHinterReferences =
    U"他们你來們到和地对對就席我时時會来為能舰說说这這齊军同已愿既星是景民照现現理用置要軍那配里"
    U"開雷露面顾个为人以個大有主些因它想意生當看着者自著裡过还进進過道還田囗";

// The first strike of `pixels` ppem, as the renderer picks it, or -1.
FT_Int StrikeOf(FT_Face face, int pixels) {
  for (FT_Int strike = 0; strike < face->num_fixed_sizes; ++strike)
    if (face->available_sizes[strike].y_ppem == FT_Pos{pixels} * 64) return strike;
  return -1;
}

// By glyph: whether the small face keeps its outline, because the strike of `pixels` ppem has no
// bitmap of it or the auto-hinter measures on it.
std::vector<bool> OutlinesNeeded(const char* path, std::uint32_t index, int pixels) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 ||
      FT_New_Face(library, path, static_cast<FT_Long>(index), &face) != 0)
    throw std::runtime_error("FreeType cannot read the face");
  std::vector<bool> outlined(static_cast<std::size_t>(face->num_glyphs), false);
  for (char32_t c = 0x21; c < 0x7F; ++c) outlined[FT_Get_Char_Index(face, c)] = true;
  for (char32_t c = 0x2070; c < 0x20A0; ++c) outlined[FT_Get_Char_Index(face, c)] = true;
  for (const char32_t* c = kHinterReferences; *c; ++c) outlined[FT_Get_Char_Index(face, *c)] = true;
  const FT_Int strike = StrikeOf(face, pixels);
  if (strike < 0) throw std::runtime_error("the face has no strike of that size");
  if (FT_Select_Size(face, strike) != 0) throw std::runtime_error("the strike cannot be chosen");
  for (FT_Long glyph = 0; glyph < face->num_glyphs; ++glyph)
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_SBITS_ONLY) != 0)
      outlined[static_cast<std::size_t>(glyph)] = true;
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return outlined;
}

bool SameOutline(const FT_Outline& a, const FT_Outline& b) {
  return a.n_points == b.n_points && a.n_contours == b.n_contours && a.flags == b.flags &&
         std::equal(
             a.points, a.points + a.n_points, b.points,
             [](const FT_Vector& p, const FT_Vector& q) { return p.x == q.x && p.y == q.y; }) &&
         std::equal(a.tags, a.tags + a.n_points, b.tags) &&
         std::equal(a.contours, a.contours + a.n_contours, b.contours);
}

bool SameBitmap(const FT_Bitmap& a, const FT_Bitmap& b) {
  if (a.rows != b.rows || a.width != b.width || a.pitch != b.pitch ||
      a.pixel_mode != b.pixel_mode || a.num_grays != b.num_grays)
    return false;
  const unsigned rowBytes = a.pixel_mode == FT_PIXEL_MODE_MONO ? (a.width + 7) / 8 : a.width;
  for (unsigned row = 0; row < a.rows; ++row)
    if (!std::equal(a.buffer + row * a.pitch, a.buffer + row * a.pitch + rowBytes,
                    b.buffer + row * b.pitch))
      return false;
  return true;
}

// The small face chooses the strike of `pixels` ppem as the renderer does, with the same line
// metrics, and draws every glyph there as the whole face does: the bitmaps, and the hinted
// outlines before and after rendering, since bold and italic change an outline before it is
// rendered.
void CheckSameDrawing(const char* path, std::uint32_t index, const Bytes& small, int pixels) {
  FT_Library library = nullptr;
  FT_Face whole = nullptr;
  FT_Face reduced = nullptr;
  if (FT_Init_FreeType(&library) != 0 ||
      FT_New_Face(library, path, static_cast<FT_Long>(index), &whole) != 0 ||
      FT_New_Memory_Face(library, small.data(), static_cast<FT_Long>(small.size()), 0, &reduced) !=
          0)
    throw std::runtime_error("FreeType cannot read the faces");
  const FT_Int wholeStrike = StrikeOf(whole, pixels);
  const FT_Int reducedStrike = StrikeOf(reduced, pixels);
  if (wholeStrike < 0 || reducedStrike < 0 || FT_Select_Size(whole, wholeStrike) != 0 ||
      FT_Select_Size(reduced, reducedStrike) != 0)
    throw std::runtime_error("the small face has no strike of that size");
  const FT_Bitmap_Size& a = whole->available_sizes[wholeStrike];
  const FT_Bitmap_Size& b = reduced->available_sizes[reducedStrike];
  const FT_Size_Metrics& am = whole->size->metrics;
  const FT_Size_Metrics& bm = reduced->size->metrics;
  // Only the glyph names are gone.
  if (whole->num_glyphs != reduced->num_glyphs ||
      (whole->face_flags ^ reduced->face_flags) & ~FT_Long{FT_FACE_FLAG_GLYPH_NAMES} ||
      whole->underline_position != reduced->underline_position ||
      whole->underline_thickness != reduced->underline_thickness ||
      whole->units_per_EM != reduced->units_per_EM || whole->ascender != reduced->ascender ||
      whole->descender != reduced->descender || a.width != b.width || a.height != b.height ||
      a.size != b.size || a.x_ppem != b.x_ppem || am.ascender != bm.ascender ||
      am.descender != bm.descender || am.height != bm.height || am.max_advance != bm.max_advance ||
      am.x_scale != bm.x_scale || am.y_scale != bm.y_scale)
    throw std::runtime_error("the small face is measured otherwise at " + std::to_string(pixels) +
                             " pixels");
  for (FT_Long glyph = 0; glyph < whole->num_glyphs; ++glyph) {
    const auto id = static_cast<FT_UInt>(glyph);
    const FT_GlyphSlot x = whole->glyph;
    const FT_GlyphSlot y = reduced->glyph;
    const bool loadsX = FT_Load_Glyph(whole, id, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0;
    const bool loadsY = FT_Load_Glyph(reduced, id, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0;
    bool same = loadsX == loadsY;
    if (same && loadsX) {
      same = x->format == y->format && x->advance.x == y->advance.x &&
             x->advance.y == y->advance.y && x->metrics.width == y->metrics.width &&
             x->metrics.height == y->metrics.height &&
             x->metrics.horiBearingX == y->metrics.horiBearingX &&
             x->metrics.horiBearingY == y->metrics.horiBearingY &&
             (x->format != FT_GLYPH_FORMAT_OUTLINE || SameOutline(x->outline, y->outline));
      if (same && x->format != FT_GLYPH_FORMAT_BITMAP) {
        const bool rendersX = FT_Render_Glyph(x, FT_RENDER_MODE_MONO) == 0;
        const bool rendersY = FT_Render_Glyph(y, FT_RENDER_MODE_MONO) == 0;
        same = rendersX == rendersY;
      }
      same = same && x->bitmap_left == y->bitmap_left && x->bitmap_top == y->bitmap_top &&
             SameBitmap(x->bitmap, y->bitmap);
    }
    if (!same)
      throw std::runtime_error("glyph " + std::to_string(glyph) + " is drawn otherwise at " +
                               std::to_string(pixels) + " pixels");
  }
  FT_Done_Face(reduced);
  FT_Done_Face(whole);
  FT_Done_FreeType(library);
}

// The glyphs a composite glyph is made of.
std::vector<std::uint16_t> Components(const Bytes& glyf, std::size_t at, std::size_t end) {
  std::vector<std::uint16_t> parts;
  if (end - at < 10 || static_cast<std::int16_t>(Read16(glyf, at)) >= 0) return parts;
  constexpr std::uint16_t kWords = 0x1, kScale = 0x8, kMore = 0x20, kXYScale = 0x40,
                          kTwoByTwo = 0x80;
  at += 10;
  std::uint16_t flags = kMore;
  while (flags & kMore) {
    flags = Read16(glyf, at);
    parts.push_back(Read16(glyf, at + 2));
    at += 4 + ((flags & kWords) ? 4 : 2) + ((flags & kScale) ? 2 : 0) +
          ((flags & kXYScale) ? 4 : 0) + ((flags & kTwoByTwo) ? 8 : 0);
  }
  return parts;
}

// glyf and loca (long form) holding only the outlines of `keep` and of their components; every
// other glyph has none.
void KeepOutlines(Table& glyf, Table& loca, bool longLoca, std::vector<bool> keep) {
  const std::size_t glyphs = keep.size();
  auto offset = [&](std::size_t glyph) -> std::size_t {
    return longLoca ? Read32(loca.Data, 4 * glyph) : 2 * std::size_t{Read16(loca.Data, 2 * glyph)};
  };
  std::vector<std::size_t> pending;
  for (std::size_t glyph = 0; glyph < glyphs; ++glyph)
    if (keep[glyph]) pending.push_back(glyph);
  while (!pending.empty()) {
    const std::size_t glyph = pending.back();
    pending.pop_back();
    for (const std::uint16_t part : Components(glyf.Data, offset(glyph), offset(glyph + 1)))
      if (part < glyphs && !keep[part]) {
        keep[part] = true;
        pending.push_back(part);
      }
  }
  Bytes outlines;
  Bytes offsets(4 * (glyphs + 1));
  for (std::size_t glyph = 0; glyph < glyphs; ++glyph) {
    Put32(offsets, 4 * glyph, static_cast<std::uint32_t>(outlines.size()));
    if (!keep[glyph]) continue;
    outlines.insert(outlines.end(), glyf.Data.begin() + offset(glyph),
                    glyf.Data.begin() + offset(glyph + 1));
    outlines.resize((outlines.size() + 3) & ~std::size_t{3});
  }
  Put32(offsets, 4 * glyphs, static_cast<std::uint32_t>(outlines.size()));
  // FreeType takes a face without glyf bytes for one of bitmaps alone, and then sizes it by the
  // strikes' line metrics instead of the face's: a few bytes keep it the same face.
  if (outlines.empty()) outlines.assign(4, 0);
  glyf.Data = std::move(outlines);
  loca.Data = std::move(offsets);
}

// EBLC and EBDT holding the first strike of `pixels` ppem alone: one size record, its index
// subtables as they are, and only the glyph data they point at, each subtable's run of it moved up
// and its offsets made to start at the run.
void KeepStrike(Table& eblc, Table& ebdt, int pixels) {
  const Bytes& location = eblc.Data;
  const std::uint32_t sizes = Read32(location, 4);
  std::size_t size = 0;
  while (size < sizes && location.at(8 + 48 * size + 45) != pixels) ++size;
  if (size == sizes) throw std::runtime_error("the face has no strike of that size");
  const std::size_t record = 8 + 48 * size;
  const std::uint32_t arrayAt = Read32(location, record);
  const std::uint32_t arrayBytes = Read32(location, record + 4);
  const std::uint32_t subtables = Read32(location, record + 8);
  if (std::size_t{arrayAt} + arrayBytes > location.size() || subtables > arrayBytes / 8)
    throw std::runtime_error("the strike's index lies past the end of EBLC");
  // Offsets of the subtables are from the array's start, so the array and the subtables after it
  // move as one block.
  Bytes index(location.begin() + arrayAt, location.begin() + arrayAt + arrayBytes);
  Bytes data(ebdt.Data.begin(), ebdt.Data.begin() + std::min<std::size_t>(4, ebdt.Data.size()));
  for (std::uint32_t k = 0; k < subtables; ++k) {
    const std::uint16_t first = Read16(index, 8 * k);
    const std::uint16_t last = Read16(index, 8 * k + 2);
    const std::size_t at = Read32(index, 8 * k + 4);
    if (last < first) throw std::runtime_error("an index subtable ends before it starts");
    const std::size_t glyphs = std::size_t{last} - first + 1;
    const std::uint32_t imageAt = Read32(index, at + 4);
    // The run of glyph data the subtable covers, from imageAt; offsets within it from `begin`.
    std::size_t begin = 0;
    std::size_t end = 0;
    auto rebase = [&](std::size_t from, std::size_t count, std::size_t stride, int width) {
      auto read = [&](std::size_t i) -> std::size_t {
        return width == 4 ? Read32(index, from + stride * i) : Read16(index, from + stride * i);
      };
      begin = read(0);
      end = read(count);
      std::size_t previous = begin;
      for (std::size_t i = 0; i <= count; ++i) {
        const std::size_t offset = read(i);
        if (offset < previous || offset > end)
          throw std::runtime_error("an index subtable's offsets go backwards");
        previous = offset;
        if (width == 4)
          Put32(index, from + stride * i, static_cast<std::uint32_t>(offset - begin));
        else
          Put16(index, from + stride * i, static_cast<std::uint16_t>(offset - begin));
      }
    };
    switch (Read16(index, at)) {
      case 1:  // a 32-bit offset per glyph and one past the last
        rebase(at + 8, glyphs, 4, 4);
        break;
      case 2:  // one image size for every glyph, one after another
        end = std::size_t{Read32(index, at + 8)} * glyphs;
        break;
      case 3:  // a 16-bit offset per glyph and one past the last
        rebase(at + 8, glyphs, 2, 2);
        break;
      case 4:  // (glyph, 16-bit offset) pairs for the glyphs present, and one past the last
        rebase(at + 12 + 2, Read32(index, at + 8), 4, 2);
        break;
      case 5:  // one image size for the glyphs listed
        end = std::size_t{Read32(index, at + 8)} * Read32(index, at + 20);
        break;
      default:
        throw std::runtime_error("an index subtable of a format this tool does not know");
    }
    if (std::size_t{imageAt} + end > ebdt.Data.size())
      throw std::runtime_error("a strike's glyph data lies past the end of EBDT");
    Put32(index, at + 4, static_cast<std::uint32_t>(data.size()));
    data.insert(data.end(), ebdt.Data.begin() + imageAt + begin, ebdt.Data.begin() + imageAt + end);
  }
  Bytes out(location.begin(), location.begin() + 8);
  Put32(out, 4, 1);
  out.insert(out.end(), location.begin() + record, location.begin() + record + 48);
  Put32(out, 8, static_cast<std::uint32_t>(out.size()));
  out.insert(out.end(), index.begin(), index.end());
  eblc.Data = std::move(out);
  ebdt.Data = std::move(data);
}

Bytes Assemble(std::vector<Table> tables) {
  std::sort(tables.begin(), tables.end(),
            [](const Table& a, const Table& b) { return a.Tag < b.Tag; });
  const auto count = static_cast<std::uint16_t>(tables.size());
  std::uint16_t power = 1;
  std::uint16_t selector = 0;
  while (power * 2 <= count) {
    power = static_cast<std::uint16_t>(power * 2);
    ++selector;
  }
  Bytes out(12 + 16 * std::size_t{count});
  Put32(out, 0, 0x00010000);
  Put16(out, 4, count);
  Put16(out, 6, static_cast<std::uint16_t>(power * 16));
  Put16(out, 8, selector);
  Put16(out, 10, static_cast<std::uint16_t>(count * 16 - power * 16));
  std::size_t headAt = 0;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const Table& table = tables[i];
    const std::size_t at = out.size();
    if (table.Tag == Tag("head")) headAt = at;
    out.insert(out.end(), table.Data.begin(), table.Data.end());
    out.resize((out.size() + 3) & ~std::size_t{3});
    const std::size_t record = 12 + 16 * i;
    Put32(out, record, table.Tag);
    Put32(out, record + 4, Checksum(out, at, table.Data.size()));
    Put32(out, record + 8, static_cast<std::uint32_t>(at));
    Put32(out, record + 12, static_cast<std::uint32_t>(table.Data.size()));
  }
  // head's checksum was taken with its adjustment at zero, as the format wants.
  Put32(out, headAt + 8, 0xB1B0AFBAu - Checksum(out, 0, out.size()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: MakeBitmapFace FONT INDEX PIXELS OUT\n");
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the font file");
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto index = static_cast<std::uint32_t>(std::stoul(argv[2]));
    const int pixels = std::stoi(argv[3]);
    if (pixels < 1 || pixels > 255) throw std::runtime_error("no strike has that size");
    std::vector<Table> tables = FaceTables(file, index);
    Table* head = Find(tables, "head");
    Table* maxp = Find(tables, "maxp");
    Table* loca = Find(tables, "loca");
    Table* glyf = Find(tables, "glyf");
    Table* eblc = Find(tables, "EBLC");
    Table* ebdt = Find(tables, "EBDT");
    if (!head || !maxp || !loca || !glyf || !eblc || !ebdt)
      throw std::runtime_error("not a TrueType face with bitmap strikes");
    const std::vector<bool> outlined = OutlinesNeeded(argv[1], index, pixels);
    if (outlined.size() != Read16(maxp->Data, 4))
      throw std::runtime_error("FreeType counts other glyphs");
    KeepOutlines(*glyf, *loca, Read16(head->Data, 50) != 0, outlined);
    KeepStrike(*eblc, *ebdt, pixels);
    // Glyph names (a fifth of what is left once compressed) draw nothing: post keeps its header,
    // as version 3, which has none.
    if (Table* post = Find(tables, "post"); post && post->Data.size() > 32) {
      post->Data.resize(32);
      Put32(post->Data, 0, 0x00030000);
    }
    Put16(head->Data, 50, 1);  // indexToLocFormat: long
    Put32(head->Data, 8, 0);   // checkSumAdjustment, set again once the file is whole
    const Bytes out = Assemble(std::move(tables));
    CheckSameDrawing(argv[1], index, out, pixels);
    std::ofstream file2(argv[4], std::ios::binary);
    file2.write(reinterpret_cast<const char*>(out.data()),
                static_cast<std::streamsize>(out.size()));
    if (!file2.flush()) throw std::runtime_error("cannot write the face");
    std::printf("%d\n", pixels);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "MakeBitmapFace: %s\n", e.what());
    return 1;
  }
  return 0;
}

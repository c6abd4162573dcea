// Writes the page's small default face: one face of a font file (a .ttc's, or a .ttf) with its
// embedded bitmap strikes and every table the renderer reads, but outlines only for the glyphs
// some strike has no bitmap of, so that a few megabytes instead of the whole file reach the
// browser on a first visit. At the sizes of its strikes, without smoothing, it draws what the
// whole face draws, glyph for glyph; the page loads the whole file for anything else. FreeType
// (the build machine's) says which glyphs each strike holds. Run by scripts/build-web:
//   MakeBitmapFace FONT INDEX OUT   (prints the strikes' sizes in pixels, one per line)

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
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
// ASCII holds the Latin ones (and those of the default script); the CJK ones follow.
constexpr const char32_t* kHinterReferences =
    U"他们你來們到和地对對就席我时時會来為能舰說说这這齊军同已愿既星是景民照现現理用置要軍那配里"
    U"開雷露面顾个为人以個大有主些因它想意生當看着者自著裡过还进進過道還田囗";

struct Strikes {
  std::set<int> Sizes;         // in pixels (ppem)
  std::vector<bool> Outlined;  // by glyph: some strike has no bitmap of it
};

// What the face's strikes hold, as FreeType loads them.
Strikes ReadStrikes(const char* path, std::uint32_t index) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 ||
      FT_New_Face(library, path, static_cast<FT_Long>(index), &face) != 0)
    throw std::runtime_error("FreeType cannot read the face");
  Strikes strikes;
  strikes.Outlined.assign(static_cast<std::size_t>(face->num_glyphs), false);
  for (char32_t c = 0x21; c < 0x7F; ++c) strikes.Outlined[FT_Get_Char_Index(face, c)] = true;
  for (const char32_t* c = kHinterReferences; *c; ++c)
    strikes.Outlined[FT_Get_Char_Index(face, *c)] = true;
  for (FT_Int strike = 0; strike < face->num_fixed_sizes; ++strike) {
    strikes.Sizes.insert(static_cast<int>(face->available_sizes[strike].y_ppem / 64));
    if (FT_Select_Size(face, strike) != 0) throw std::runtime_error("a strike cannot be chosen");
    for (FT_Long glyph = 0; glyph < face->num_glyphs; ++glyph)
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_SBITS_ONLY) != 0)
        strikes.Outlined[static_cast<std::size_t>(glyph)] = true;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return strikes;
}

// Every glyph the small face draws from an outline is drawn as the whole face draws it, at each
// strike's size (the glyphs with bitmaps there are the same bytes).
void CheckSameDrawing(const char* path, std::uint32_t index, const Bytes& small,
                      const std::vector<bool>& outlined) {
  FT_Library library = nullptr;
  FT_Face whole = nullptr;
  FT_Face reduced = nullptr;
  if (FT_Init_FreeType(&library) != 0 ||
      FT_New_Face(library, path, static_cast<FT_Long>(index), &whole) != 0 ||
      FT_New_Memory_Face(library, small.data(), static_cast<FT_Long>(small.size()), 0, &reduced) !=
          0)
    throw std::runtime_error("FreeType cannot read the faces");
  for (FT_Int strike = 0; strike < whole->num_fixed_sizes; ++strike) {
    FT_Select_Size(whole, strike);
    FT_Select_Size(reduced, strike);
    for (std::size_t glyph = 0; glyph < outlined.size(); ++glyph) {
      if (!outlined[glyph]) continue;
      const auto id = static_cast<FT_UInt>(glyph);
      if (FT_Load_Glyph(whole, id, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0 ||
          FT_Render_Glyph(whole->glyph, FT_RENDER_MODE_MONO) != 0 ||
          FT_Load_Glyph(reduced, id, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0 ||
          FT_Render_Glyph(reduced->glyph, FT_RENDER_MODE_MONO) != 0)
        continue;
      const FT_GlyphSlot a = whole->glyph;
      const FT_GlyphSlot b = reduced->glyph;
      bool same = a->advance.x == b->advance.x && a->bitmap_left == b->bitmap_left &&
                  a->bitmap_top == b->bitmap_top && a->bitmap.rows == b->bitmap.rows &&
                  a->bitmap.width == b->bitmap.width && a->bitmap.pitch == b->bitmap.pitch;
      for (unsigned row = 0; same && row < a->bitmap.rows; ++row)
        same = std::equal(a->bitmap.buffer + row * a->bitmap.pitch,
                          a->bitmap.buffer + row * a->bitmap.pitch + (a->bitmap.width + 7) / 8,
                          b->bitmap.buffer + row * b->bitmap.pitch);
      if (!same)
        throw std::runtime_error("glyph " + std::to_string(glyph) + " is drawn otherwise at " +
                                 std::to_string(whole->available_sizes[strike].y_ppem / 64) +
                                 " pixels");
    }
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
  if (argc != 4) {
    std::fprintf(stderr, "usage: MakeBitmapFace FONT INDEX OUT\n");
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the font file");
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto index = static_cast<std::uint32_t>(std::stoul(argv[2]));
    std::vector<Table> tables = FaceTables(file, index);
    Table* head = Find(tables, "head");
    Table* maxp = Find(tables, "maxp");
    Table* loca = Find(tables, "loca");
    Table* glyf = Find(tables, "glyf");
    if (!head || !maxp || !loca || !glyf || !Find(tables, "EBLC") || !Find(tables, "EBDT"))
      throw std::runtime_error("not a TrueType face with bitmap strikes");
    const Strikes strikes = ReadStrikes(argv[1], index);
    if (strikes.Outlined.size() != Read16(maxp->Data, 4))
      throw std::runtime_error("FreeType counts other glyphs");
    KeepOutlines(*glyf, *loca, Read16(head->Data, 50) != 0, strikes.Outlined);
    Put16(head->Data, 50, 1);  // indexToLocFormat: long
    Put32(head->Data, 8, 0);   // checkSumAdjustment, set again once the file is whole
    const Bytes out = Assemble(std::move(tables));
    CheckSameDrawing(argv[1], index, out, strikes.Outlined);
    std::ofstream file2(argv[3], std::ios::binary);
    file2.write(reinterpret_cast<const char*>(out.data()),
                static_cast<std::streamsize>(out.size()));
    if (!file2.flush()) throw std::runtime_error("cannot write the face");
    for (const int size : strikes.Sizes) std::printf("%d\n", size);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "MakeBitmapFace: %s\n", e.what());
    return 1;
  }
  return 0;
}

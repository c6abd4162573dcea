/*
 * Drives the colour reduction: picks the palette a reduction mode names, a lookup fitted to it and
 * an engine for the dither mode, then writes an 8-bit raster row by row. The palette, lookup and
 * engine are built in that order because each borrows the one before. The web cube with no
 * diffusion skips the engine and goes through MapRowToWebCube's table lookups. An unknown mode or
 * an empty lookup returns the result raster still empty.
 */
#include "colour/Reduction.h"

#include <cstring>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "colour/5by3Ditherer.h"
#include "colour/BurkesDitherer.h"
#include "colour/ColorLookup.h"
#include "colour/ColorQuantizer.h"
#include "colour/DIB.h"
#include "colour/DitherEngine.h"
#include "colour/FixedPalettes.h"
#include "colour/FloydSteinbergDitherer.h"
#include "colour/SteveArcheDitherer.h"
#include "platform/Checked.h"
#include "platform/Errors.h"

namespace leafloom {

namespace {

// The palette a reduction mode names. `owned` receives palettes built for this call; the stock
// palette is shared and stays with the platform. Null when the mode names no palette.
const TPalette* BuildModePalette(std::uint8_t mode, TBitmap& source, TDIBReader& reader,
                                 std::int32_t reductionBits, const TPalette* callerPalette,
                                 std::unique_ptr<TPalette>& owned) {
  // The stock palette is returned directly and never stored in `owned`; every built palette breaks
  // out and is returned through owned.get().
  switch (mode) {
    case SystemDefaultPalette:
      return &TPalette::StockDefault();
    case ScreenHalftonePalette:
      owned = BuildScreenHalftonePalette();
      break;
    case FourGrayPalette:
      owned = BuildFourGrayPalette();
      break;
    case BlackWhitePalette:
      owned = BuildBlackWhitePalette();
      break;
    case GrayRampPalette:
      owned = BuildGrayRampPalette();
      break;
    case WebCubePalette:
      owned = BuildWebPalette();
      break;
    case OctreeColors:
      // Masking with 31 keeps the shift inside 32 bits: 4 bits ask for 16 colours.
      owned = BuildOctreePalette(reader, std::uint32_t{1} << (reductionBits & 31), 8, false);
      break;
    case OctreeWithSystemColors:
      owned = BuildOctreePaletteForRaster(source, 256, 8, true);
      break;
    case CallerPalette:
      // An absent or empty caller palette leaves `owned` null, so the mode yields null.
      if (callerPalette && callerPalette->EntryCount() > 0)
        owned = std::make_unique<TPalette>(std::vector<PaletteEntry>(
            callerPalette->Entries().begin(), callerPalette->Entries().end()));
      break;
    default:
      return nullptr;
  }
  return owned.get();
}

std::unique_ptr<TColorLookup> CreateLookup(std::uint8_t mode, const TPalette* palette) {
  // Only these three modes get lookups fitted to their palettes; every other palette, the caller's
  // included, goes to TSlowColorLookup.
  switch (mode) {
    case BlackWhitePalette:
      return std::make_unique<TMonochromeLookup>(palette);
    case GrayRampPalette:
      return std::make_unique<TGrayScaleLookup>(palette);
    case WebCubePalette:
      return std::make_unique<TNetscapeColorLookup>(palette);
    default:
      return std::make_unique<TSlowColorLookup>(palette);
  }
}

std::unique_ptr<TDitherEngine> CreateEngine(std::uint8_t mode, std::int32_t width,
                                            TColorLookup& lookup) {
  // An unknown dither mode gives null, and the caller then returns the empty result.
  switch (mode) {
    case NoDiffusion:
      return std::make_unique<TDitherEngine>(width, lookup);
    case FloydSteinbergDiffusion:
      return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
    case StuckiDiffusion:
      return std::make_unique<TStuckiDitherer>(width, lookup);
    case SierraDiffusion:
      return std::make_unique<TSierraDitherer>(width, lookup);
    case JarvisJudiceNinkeDiffusion:
      return std::make_unique<TJaJuNiDitherer>(width, lookup);
    case StevensonArceDiffusion:
      return std::make_unique<TSteveArcheDitherer>(width, lookup);
    case BurkesDiffusion:
      return std::make_unique<TBurkesDitherer>(width, lookup);
    default:
      return nullptr;
  }
}

// Every page of every book takes this path, so it runs without a virtual call per pixel; it
// gives exactly the indices of TDitherEngine over TNetscapeColorLookup (which, without error
// diffusion, do not depend on the scan direction).
void ReduceToWebCube(TDIBReader& reader, TDIBWriter& writer, std::int32_t width,
                     std::int32_t height) {
  // A stride of 3 matches the 24-bit rows the reader was opened for.
  for (std::int32_t y = 0; y < height; ++y)
    MapRowToWebCube(reader.GetRow(y), 3, writer.GetRow(y), width);
}

void ReduceThroughEngine(TDIBReader& reader, TDIBWriter& writer, TDitherEngine& engine,
                         std::int32_t width, std::int32_t height) {
  // ScanColumn is where the engine's current row begins, the left or right end by direction; both
  // pointers move by ScanStep until the column leaves 0 to width - 1.
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* src =
        reader.GetRow(y) + 3 * static_cast<std::ptrdiff_t>(engine.ScanColumn());
    std::uint8_t* dst = writer.GetRow(y) + engine.ScanColumn();
    while (engine.ScanColumn() >= 0 && engine.ScanColumn() < width) {
      // Rows are stored blue, green, red. The matched colour the engine writes back into these
      // locals is not used further.
      std::uint8_t blue = src[0], green = src[1], red = src[2];
      *dst = engine.MapPixel(red, green, blue, red, green, blue);
      const std::int32_t step = engine.ScanStep();
      src += 3 * step;
      dst += step;
    }
    engine.StartNextRow();
  }
}

}  // namespace

void MapRowToWebCube(const std::uint8_t* pixels, std::int32_t pixelBytes, std::uint8_t* indices,
                     std::int32_t width) {
  // The tables are built once, on first use: each channel's level is multiplied by its place
  // value, so an index is three lookups added; levels 5, 0, 2 give 180 + 0 + 2 = 182.
  static const auto kTables = [] {
    struct Tables {
      std::uint8_t Red[256], Green[256], Blue[256];
    } t{};
    for (int c = 0; c < 256; ++c) {
      const std::uint8_t level = TNetscapeColorLookup::Level(static_cast<std::uint8_t>(c));
      t.Red[c] = static_cast<std::uint8_t>(36 * level);
      t.Green[c] = static_cast<std::uint8_t>(6 * level);
      t.Blue[c] = level;
    }
    return t;
  }();
  const auto lookUp = [](const std::uint8_t* p) {
    return static_cast<std::uint8_t>(kTables.Blue[p[0]] + kTables.Green[p[1]] + kTables.Red[p[2]]);
  };
  // Only a stride of 4 can take the four-pixel loads below; any other stride uses the plain loop.
  if (pixelBytes != 4) {
    for (std::int32_t x = 0; x < width; ++x, pixels += pixelBytes) indices[x] = lookUp(pixels);
    return;
  }
  std::int32_t x = 0;
#if defined(__SSE2__)
  // A page holds mostly two colours, paper and ink: four pixels that each have one of two
  // colours already looked up (the row's first, and the last other one) take their indices
  // without the tables.
  if (width > 0) {
    // The mask drops each pixel's fourth byte, so it never decides a comparison.
    const __m128i colourBits = _mm_set1_epi32(0x00FFFFFF);
    std::uint32_t first;
    std::memcpy(&first, pixels, 4);
    first &= 0x00FFFFFFu;
    const std::uint8_t firstIndex = lookUp(pixels);
    const __m128i a = _mm_set1_epi32(static_cast<int>(first));
    const __m128i indexA = _mm_set1_epi32(firstIndex);
    __m128i b = a, indexB = indexA;
    // Colour a is fixed to the row's first pixel; b and its index change as other colours appear.
    for (; x + 4 <= width; x += 4, pixels += 16) {
      const __m128i four =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), colourBits);
      const __m128i isA = _mm_cmpeq_epi32(four, a);
      // A movemask of 0xFFFF means every lane equals a or b; each lane then takes indexA where it
      // is a, indexB otherwise.
      if (_mm_movemask_epi8(_mm_or_si128(isA, _mm_cmpeq_epi32(four, b))) == 0xFFFF) {
        __m128i found = _mm_or_si128(_mm_and_si128(isA, indexA), _mm_andnot_si128(isA, indexB));
        // Indices are at most 255, so both saturating packs keep them unchanged and leave the four
        // bytes in pixel order in the low 32 bits.
        found = _mm_packus_epi16(_mm_packs_epi32(found, found), found);
        const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(found));
        std::memcpy(indices + x, &bytes, 4);
        continue;
      }
      // Otherwise each pixel is looked up, and every colour other than the first becomes the new
      // b, so a later run of the same two colours takes the fast path.
      for (int i = 0; i < 4; ++i) {
        std::uint32_t colour;
        std::memcpy(&colour, pixels + 4 * i, 4);
        colour &= 0x00FFFFFFu;
        const std::uint8_t index = lookUp(pixels + 4 * i);
        indices[x + i] = index;
        if (colour != first) {
          b = _mm_set1_epi32(static_cast<int>(colour));
          indexB = _mm_set1_epi32(index);
        }
      }
    }
  }
#endif
  // The last fewer-than-four pixels, or every pixel when SSE2 is not available.
  for (; x < width; ++x, pixels += 4) indices[x] = lookUp(pixels);
}

std::unique_ptr<TBitmap> ReduceToPalette(TBitmap& source, std::uint8_t reductionMode,
                                         std::uint8_t ditherMode, std::int32_t reductionBits,
                                         const TPalette* callerPalette) {
  auto result = std::make_unique<TBitmap>();
  // Mode 0 returns a copy of the source set to 24 bits, without palette or engine.
  if (reductionMode == KeepTrueColor) {
    *result = source;
    result->SetPixelFormat(TPixelFormat::Bits24);
    return result;
  }
  // Over 500000 pixels the result starts as a 1-bit raster, and every early return below hands it
  // back so.
  if (CheckedMul(source.Width(), source.Height()) > 500000)
    result->SetPixelFormat(TPixelFormat::Bits1);

  // Declared in reverse order of release: the lookup goes first, then the engine, the writer,
  // the reader and last the palette.
  std::unique_ptr<TPalette> ownedPalette;
  TDIBReader reader(source, TPixelFormat::Bits24);
  const TPalette* palette =
      BuildModePalette(reductionMode, source, reader, reductionBits, callerPalette, ownedPalette);
  // Modes above 9 have no palette, and they return only after the reader has converted the source.
  if (reductionMode > CallerPalette) return result;
  std::unique_ptr<TDIBWriter> writer;
  std::unique_ptr<TDitherEngine> engine;
  const std::unique_ptr<TColorLookup> lookup = CreateLookup(reductionMode, palette);
  // A lookup with no entries ends here with the empty result.
  if (lookup->EntryCount() == 0) return result;
  engine = CreateEngine(ditherMode, source.Width(), *lookup);
  if (!engine) return result;
  writer = std::make_unique<TDIBWriter>(*result, TPixelFormat::Bits8, source.Width(),
                                        source.Height(), palette);
  // Named references: typeid of a dereferenced smart pointer is an evaluated expression to clang.
  const TDitherEngine& plainEngine = *engine;
  const TColorLookup& plainLookup = *lookup;
  // The types must match exactly; a subclass of either goes through the engine, since only this
  // pair is known to give the same indices as the table path.
  if (typeid(plainEngine) == typeid(TDitherEngine) &&
      typeid(plainLookup) == typeid(TNetscapeColorLookup))
    ReduceToWebCube(reader, *writer, source.Width(), source.Height());
  else
    ReduceThroughEngine(reader, *writer, *engine, source.Width(), source.Height());
  // Called once, after every row has been written.
  writer->Finish();
  return result;
}

}  // namespace leafloom

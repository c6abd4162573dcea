// Colour reduction and frame import on arbitrary rasters: every pixel format, reduction mode
// (and a few beyond the last), dither mode and octree bit count. A reduced raster must keep its
// size and point only at entries of its own colour table; an imported frame must be written as
// a GIF that giflib decodes to the same size with indices inside its colour table.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "colour/Reduction.h"
#include "fuzz/FuzzSupport.h"
#include "gif/document/Document.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/GifDecode.h"

namespace {

using leafloom::TBitmap;
using leafloom::TPixelFormat;
using leafloom::fuzz::InputReader;

TBitmap MakeRaster(InputReader& in) {
  const auto width = static_cast<std::int32_t>(in.InRange(0, 48));
  const auto height = static_cast<std::int32_t>(in.InRange(0, 48));
  const auto format = static_cast<TPixelFormat>(in.InRange(0, 8));
  TBitmap raster(width, height, format);
  const int bits = leafloom::BitsPerPixel(format);
  if (bits <= 8) {
    std::vector<leafloom::RGBQuad> table(static_cast<std::size_t>(in.InRange(0, 1 << bits)));
    for (auto& entry : table) entry = {in.Byte(), in.Byte(), in.Byte(), 0};
    raster.SetColorTable(std::move(table));
  }
  const std::string_view pixels =
      in.Bytes(static_cast<std::size_t>(raster.RowBytes()) * static_cast<std::size_t>(height));
  std::size_t at = 0;
  for (std::int32_t y = 0; y < height && !pixels.empty(); ++y) {
    std::uint8_t* row = raster.ScanLine(y);
    for (std::int32_t i = 0; i < raster.RowBytes(); ++i)
      row[i] = static_cast<std::uint8_t>(pixels[at++ % pixels.size()]);
  }
  if (in.Byte() < 32) {
    raster.SetTransparent(true);
    raster.SetTransparentColor(in.U32() & 0xFFFFFF);
  }
  return raster;
}

// The highest colour index a 1-, 4- or 8-bit raster uses; -1 for other formats.
int HighestIndex(const TBitmap& raster) {
  const int bits = leafloom::BitsPerPixel(raster.PixelFormat());
  if (bits > 8 || raster.Empty()) return -1;
  int highest = 0;
  for (std::int32_t y = 0; y < raster.Height(); ++y) {
    const std::uint8_t* row = raster.ScanLine(y);
    for (std::int32_t x = 0; x < raster.Width(); ++x) {
      const int bit = x * bits;
      const int index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
      highest = std::max(highest, index);
    }
  }
  return highest;
}

// The failures a raster may rightly cause.
bool Expected(const std::string& message, const TBitmap& source, std::uint8_t reduction,
              std::int32_t bits) {
  if (message == "Invalid image dimensions") return source.Empty() && reduction != 0;
  // The octree reads the rows of a raster without width before any size check, and a raster
  // without pixels has no rows to give.
  if (message == "Scan line index out of range")
    return source.Empty() && (reduction == 7 || reduction == 8);
  // An indexed raster is imported with its own table: pixels past the table's end cannot be
  // written.
  if (message == "Color not in color table")
    return HighestIndex(source) >= static_cast<int>(source.ColorTable().size());
  // Kept true colour gives every distinct colour a table entry, and a table has at most 256.
  if (message == "Color table overflow") return reduction == 0;
  if (message == "Range check error")
    return (reduction == 7 || reduction == 8) && (std::uint32_t{1} << (bits & 31)) > 256;
  return false;
}

void CheckReduction(const TBitmap& original, std::uint8_t reduction, std::uint8_t dither,
                    std::int32_t bits) {
  TBitmap source = original;
  std::unique_ptr<TBitmap> result;
  try {
    result = leafloom::ReduceToPalette(source, reduction, dither, bits, nullptr);
  } catch (const leafloom::Exception& e) {
    FUZZ_CHECK(Expected(e.what(), original, reduction, bits),
               "reduction %d dither %d bits %d on %dx%d format %d: %s", reduction, dither, bits,
               original.Width(), original.Height(), static_cast<int>(original.PixelFormat()),
               e.what());
    return;
  }
  FUZZ_CHECK(result != nullptr, "no raster returned");
  if (result->Empty()) {
    FUZZ_CHECK(reduction > 9 || dither > 6 || original.Empty() || reduction == 9,
               "reduction %d dither %d gave an empty raster", reduction, dither);
    return;
  }
  FUZZ_CHECK(result->Width() == original.Width() && result->Height() == original.Height(),
             "size changed");
  if (reduction == 0) {
    FUZZ_CHECK(result->PixelFormat() == TPixelFormat::Bits24, "true colour kept as format %d",
               static_cast<int>(result->PixelFormat()));
    return;
  }
  FUZZ_CHECK(result->PixelFormat() == TPixelFormat::Bits8, "reduced to format %d",
             static_cast<int>(result->PixelFormat()));
  const std::size_t entries = result->ColorTable().size();
  FUZZ_CHECK(entries >= 1 && entries <= 256, "%zu colour-table entries", entries);
  for (std::int32_t y = 0; y < result->Height(); ++y) {
    const std::uint8_t* row = std::as_const(*result).ScanLine(y);
    for (std::int32_t x = 0; x < result->Width(); ++x)
      FUZZ_CHECK(row[x] < entries, "reduction %d dither %d: index %d of %zu entries at (%d, %d)",
                 reduction, dither, row[x], entries, x, y);
  }
}

void CheckImport(const TBitmap& original, std::uint8_t reduction, std::uint8_t dither,
                 std::int32_t bits) {
  leafloom::TGIFDocument document;
  document.Settings.ReductionChoice = static_cast<leafloom::TReductionMode>(reduction);
  document.Settings.DitherChoice = static_cast<leafloom::TDitherMode>(dither);
  document.Settings.QuantizerBits = bits;
  TBitmap source = original;
  leafloom::TMemoryStream stream;
  try {
    document.AppendFrame(source);
    document.SaveToStream(stream);
  } catch (const leafloom::Exception& e) {
    const std::string message = e.what();
    // Modes that give no raster leave nothing to import; a document needs one frame to be saved.
    const bool nothing = message == "Unsupported GIF version" || message == "Image is empty";
    FUZZ_CHECK(Expected(message, original, reduction, bits) || nothing ||
                   ((reduction > 9 || dither > 6 || reduction == 9) && message.size() > 0),
               "import with reduction %d dither %d bits %d of %dx%d format %d: %s", reduction,
               dither, bits, original.Width(), original.Height(),
               static_cast<int>(original.PixelFormat()), message.c_str());
    return;
  }
  if (original.Empty()) return;
  leafloom::testsupport::DecodedGif gif;
  try {
    gif = leafloom::testsupport::DecodeWithGiflib(stream.Bytes());
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(false, "reduction %d dither %d: giflib: %s", reduction, dither, e.what());
  }
  FUZZ_CHECK(gif.Frames.size() == 1, "%zu frames", gif.Frames.size());
  const auto& frame = gif.Frames[0];
  FUZZ_CHECK(frame.Width == original.Width() && frame.Height == original.Height(),
             "frame %dx%d for %dx%d", frame.Width, frame.Height, original.Width(),
             original.Height());
  const std::size_t colours =
      frame.LocalColors.empty() ? gif.GlobalColors.size() : frame.LocalColors.size();
  // An indexed raster without a colour table gives a frame without one: the decoder's colours.
  if (colours == 0) {
    FUZZ_CHECK(original.ColorTable().empty(), "a frame without colours from a raster with %zu",
               original.ColorTable().size());
    return;
  }
  for (std::uint8_t index : frame.Indices)
    FUZZ_CHECK(index < colours, "index %d of %zu colours", index, colours);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const auto reduction = static_cast<std::uint8_t>(in.InRange(0, 10));
  const auto dither = static_cast<std::uint8_t>(in.InRange(0, 7));
  const auto bits = static_cast<std::int32_t>(in.InRange(0, 40));
  const TBitmap raster = MakeRaster(in);
  CheckReduction(raster, reduction, dither, bits);
  CheckImport(raster, reduction, dither, bits);
  return 0;
}

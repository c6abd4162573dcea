#pragma once
// Rasters as frames hold them: a table of colours and one index per pixel. The page workers
// import their rasters this way, and a document's frames (TGIFSubImage::CopyFrom) with the same
// row readers (RasterRows.h).

#include <cstdint>
#include <vector>

#include "colour/Reduction.h"
#include "gif/stream/Records.h"

namespace leafloom {

class TBitmap;

/// How a raster that is not already paletted is reduced to a palette on import (a document's
/// TGIFDocumentSettings hold the same three).
struct RasterReduction {
  TReductionMode Mode = WebCubePalette;
  TDitherMode Dither = NoDiffusion;
  /// 2^bits colours for OctreeColors.
  std::int32_t QuantizerBits = 8;
};

/// A raster's colours and its indices, row after row.
struct IndexedImage {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<ColorTriple> Table;
  std::vector<std::uint8_t> Indices;

  /// The image at the top left of the screen with its table as the local one; it borrows the
  /// table and the indices.
  ImageRecord Record(TEncoderChoice encoder) const;
};

/// Fills `image` from the raster as a document with this reduction fills a frame: a paletted
/// raster is taken as it is, any other is reduced to a palette (and, as there, converted to 24
/// bits in place). An empty raster gives an empty image. Raises what
/// that import raises ("Color table overflow" among them). A raster's transparency is not
/// taken.
void ImportRaster(const TBitmap& raster, const RasterReduction& reduction, IndexedImage& image);

}  // namespace leafloom

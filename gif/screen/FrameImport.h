#pragma once
// Rasters as frames hold them: a table of colours and one index per pixel. A document's frames
// import rasters this way (TGIFSubImage::CopyFrom), and so do the page workers, without a
// document.

#include <cstdint>
#include <vector>

#include "gif/document/DocumentSettings.h"
#include "gif/stream/Records.h"

namespace leafloom {

class TBitmap;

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

/// Fills `image` from the raster as a document with these settings fills a frame: a paletted
/// raster is taken as it is, any other is reduced to a palette with the settings (and, as
/// there, converted to 24 bits in place). An empty raster gives an empty image. Raises what
/// that import raises ("Color table overflow" among them). A raster's transparency is not
/// taken.
void ImportRaster(const TBitmap& raster, const TGIFDocumentSettings& settings, IndexedImage& image);

}  // namespace leafloom

#pragma once
// The four settings a document reads while it imports rasters and writes frames, kept together
// so that the front ends, the page workers and every new document take them in one assignment.

#include <cstdint>

#include "colour/Reduction.h"
#include "gif/stream/Types.h"

namespace leafloom {

struct TGIFDocumentSettings {
  /// How a raster that is not already paletted is reduced to a palette on import.
  TReductionMode ReductionChoice = WebCubePalette;
  /// The ditherer that reduction uses.
  TDitherMode DitherChoice = NoDiffusion;
  /// 2^bits colours for OctreeColors.
  std::int32_t QuantizerBits = 8;
  TEncoderChoice EncoderChoice = LZWEncoding;

  bool operator==(const TGIFDocumentSettings&) const = default;
};

}  // namespace leafloom

#pragma once
// The four settings a document reads while it imports rasters and writes frames, kept together
// so that the front ends, the page workers and every new document take them in one assignment.

#include <cstdint>

#include "colour/Reduction.h"

namespace leafloom {

/// The image-data coder a frame is written with; any value but RunLengthEncoding means LZW.
enum TEncoderChoice : std::uint8_t {
  LZWEncoding = 0,
  RunLengthEncoding = 1,
  /// LZW with a parse that looks one string ahead: shorter, slower (the optimiser's max level).
  LookaheadLZWEncoding = 2,
};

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

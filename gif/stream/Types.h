#pragma once
// Small shared types of the GIF document and writer.

#include <cstdint>

namespace leafloom {

/// The GIF version a stream declares; items answer the lowest one that can carry them.
enum GIFFormatVersion : std::uint8_t { NoVersion = 0, Version87a = 1, Version89a = 2 };

/// The image-data coder a frame is written with; any value but RunLengthEncoding means LZW.
enum TEncoderChoice : std::uint8_t {
  LZWEncoding = 0,
  RunLengthEncoding = 1,
  /// LZW with a parse that looks one string ahead: shorter, slower (the optimiser's max level).
  LookaheadLZWEncoding = 2,
};

/// Stages of a progress report.
enum TProgressStage : std::uint8_t { psStarting = 0, psRunning = 1, psEnding = 2 };

/// A colour value: red in the low byte, then green, then blue (0x00BBGGRR).
using TColorValue = std::uint32_t;

/// Colour value that stands for "no colour" where a setting allows none.
inline constexpr TColorValue kNoColor = 0x1FFFFFFF;

/// Severity of the warnings that items report to their document.
inline constexpr std::uint8_t kWarningSeverity = 1;

}  // namespace leafloom

#pragma once
// Decodes the cover photograph with libjpeg; free of Qt.

#include <cstdint>
#include <span>
#include <vector>

namespace leafloom {

struct TJpegImage {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint8_t> Rgb;  ///< Width * Height * 3 bytes, rows from the top, red first
};

/// Decodes a baseline or progressive JPEG (grey or colour) to RGB.
/// Raises EInvalidGraphic with libjpeg's message when the data is not a readable JPEG, damaged
/// or cut short.
TJpegImage DecodeJpeg(std::span<const std::uint8_t> data);

}  // namespace leafloom

#pragma once
// LZW coding that does not always take the longest string. The greedy coder's longest string
// can leave the next string short; taking a few pixels less, where the string that then
// follows reaches further, often codes the same pixels in fewer codes. The stream is standard
// LZW (any decoder reads it); only the encoder's choice of strings differs, and it costs a few
// walks of the table per code.

#include <cstdint>
#include <vector>

#include "gif/stream/Encoder.h"

namespace leafloom {

class LookaheadLZWEncoder : public TGIFEncoder {
 protected:
  void ClearTable() override;
  void EncodePixels() override;

 private:
  /// The code of string `code` + `pixel`, -1 when the table lacks it.
  std::int32_t Child(std::int32_t code, std::uint8_t pixel) const {
    return children_[static_cast<std::size_t>(code) * alphabet_ + pixel];
  }
  /// Pixels from `at` that the longest string in the table covers.
  std::int32_t LongestAt(std::size_t at) const;

  std::vector<std::uint8_t> pixels_;  // the frame's pixels in coding order
  std::vector<std::int16_t> children_;
  std::vector<std::uint32_t> written_;  // entries of children_ set since the last restart
  std::size_t alphabet_ = 0;
  std::int32_t nextFreeCode_ = 0;
};

}  // namespace leafloom

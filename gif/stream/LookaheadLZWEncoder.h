#pragma once
// LZW coding that does not always take the longest string. The greedy coder's longest string
// can leave the next string short; taking a few pixels less, where the string that then
// follows reaches further, often codes the same pixels in fewer codes. The stream is standard
// LZW (any decoder reads it); only the encoder's choice of strings differs, and it costs a few
// walks of the table per code.

#include <cstdint>
#include <vector>

#include "gif/stream/Encoder.h"
#include "gif/stream/LZWChildTable.h"

namespace leafloom {

class LookaheadLZWEncoder : public TGIFEncoder {
 public:
  /// Codes with `table` (borrowed, kept from frame to frame by the caller), or with a table of
  /// its own for null.
  explicit LookaheadLZWEncoder(LZWChildTable* table = nullptr)
      : table_(table != nullptr ? table : &ownTable_) {}

 protected:
  void ClearTable() override;
  void EncodePixels() override;

 private:
  std::int32_t Child(std::int32_t code, std::uint8_t pixel) const {
    return table_->Child(code, pixel);
  }
  /// Pixels from `at` that the longest string in the table covers.
  std::int32_t LongestAt(std::size_t at) const;

  std::vector<std::uint8_t> pixels_;  // the frame's pixels in coding order
  LZWChildTable ownTable_;
  LZWChildTable* table_;
  std::int32_t nextFreeCode_ = 0;
};

}  // namespace leafloom

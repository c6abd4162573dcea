#pragma once
// LZW coding where some pixels may be written as either of two indices: a pixel that stays as
// the frame before left it shows the same whether it is coded as its colour or as the
// transparent index. The parse takes, from each pixel, the longest string of the table that
// any of the choices spells, so the unchanged pixels go the way that continues the strings
// around them. It also restarts its table where asked: when a frame fills the table, the
// point of the restart moves every later code, and a restart two codes sooner than the plain
// coder's is shorter on about half of such frames. The stream is standard LZW: a decoder sees
// plain indices.

#include <cstdint>
#include <vector>

#include "gif/stream/Encoder.h"
#include "gif/stream/LZWChildTable.h"
#include "gif/stream/ProbeCycles.h"

namespace leafloom {

class ChoiceLZWEncoder : public TGIFEncoder {
 public:
  /// Each pixel may also be coded as `alternatives` at the same place (borrowed, laid out as
  /// the pixels; equal to the pixel where there is no choice; null for no choice at all). The
  /// table restarts once the next free code reaches restartAt, or, for 0, where TLZWEncoder's
  /// does. Codes with `table` (borrowed, kept from frame to frame by the caller), or with a
  /// table of its own for null. Raises "Color not in color table" also for an index the code
  /// size cannot name.
  ChoiceLZWEncoder(const std::uint8_t* alternatives, std::int32_t restartAt,
                   LZWChildTable* table = nullptr)
      : alternatives_(alternatives),
        restartAt_(restartAt),
        table_(table != nullptr ? table : &ownTable_) {}

 protected:
  void ClearTable() override;
  void EncodePixels() override;

 private:
  std::int32_t Child(std::int32_t code, std::uint8_t pixel) const {
    return table_->Child(code, pixel);
  }
  struct Match {
    std::size_t End = 0;  // the string covers the pixels up to here
    std::int32_t Code = -1;
    std::uint8_t First = 0;  // the index it begins with
  };
  /// The longest string of the table from `at` over the choices; `before` is the code just
  /// given out (-1 after a restart).
  Match LongestAt(std::size_t at, std::int32_t before) const;

  const std::uint8_t* alternatives_;
  std::int32_t restartAt_;
  std::vector<std::uint8_t> pixels_;  // the frame's pixels in coding order
  std::vector<std::uint8_t> others_;  // and their alternatives
  LZWChildTable ownTable_;
  LZWChildTable* table_;
  std::int32_t nextFreeCode_ = 0;
  ProbeCycleCount cycles_;
};

}  // namespace leafloom

#pragma once
// The compact palette: a page with a table of just the colours its indices use.

#include <array>
#include <cstdint>

#include "gif/screen/FrameImport.h"

namespace leafloom {

/// Makes of a page's indices and table the page with a table of just the colours it uses, in
/// the order of its table, so that pages of the same colours get the same table. It remembers
/// the last table it made: pages of one book mostly use the same colours of the same table.
class CompactPalette {
 public:
  /// Fills `out` from `page`. `sameTable`: the page's table is the one the page before it had
  /// (its indices mean the same colours). Raises "Color table is empty" for a page with
  /// indices but no table.
  void Apply(const IndexedImage& page, bool sameTable, IndexedImage& out);

 private:
  // Which colours of the last page's table the last compact table holds, and where each goes.
  std::array<std::uint8_t, 256> used_{};
  std::array<std::uint8_t, 256> map_{};
  // The last compact table holds two colours, these (the usual page of text).
  bool pair_ = false;
  std::array<std::uint8_t, 2> pairColors_{};
};

}  // namespace leafloom

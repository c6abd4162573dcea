#include "conversion/CompactPalette.h"

#include "platform/Errors.h"

namespace leafloom {

void CompactPalette::Apply(const IndexedImage& page, bool sameTable, IndexedImage& out) {
  out.Width = page.Width;
  out.Height = page.Height;
  const std::size_t count = page.Indices.size();
  out.Indices.resize(count);
  const std::uint8_t* pixels = page.Indices.data();
  std::uint8_t* indices = out.Indices.data();
  // Map with the last page's table while noting the colours, and build a new table only when
  // they differ.
  if (sameTable && pair_) {
    // Most often the same two colours as the page before: one pass, without a store per colour
    // seen, that the compiler can run sixteen pixels at a time.
    const std::uint8_t a = pairColors_[0], b = pairColors_[1];
    const std::uint8_t toA = map_[a], toB = map_[b];
    std::uint8_t onlyPair = 1, seenA = 0, seenB = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t isA = pixels[i] == a;
      const std::uint8_t isB = pixels[i] == b;
      onlyPair &= isA | isB;
      seenA |= isA;
      seenB |= isB;
      indices[i] = isA ? toA : toB;
    }
    if (onlyPair && seenA && seenB) return;
  }
  std::array<std::uint8_t, 256> used{};
  for (std::size_t i = 0; i < count; ++i) {
    used[pixels[i]] = 1;
    indices[i] = map_[pixels[i]];
  }
  if (sameTable && used == used_) return;

  out.Table.clear();
  for (std::size_t index = 0; index < 256; ++index) {
    if (used[index] == 0) continue;
    if (page.Table.empty()) RaiseGifError("Color table is empty");
    map_[index] = static_cast<std::uint8_t>(out.Table.size());
    // An index beyond the table stands for its first colour, as a table's lookup answers.
    out.Table.push_back(index < page.Table.size() ? page.Table[index] : page.Table[0]);
  }
  for (std::size_t i = 0; i < count; ++i) indices[i] = map_[pixels[i]];
  used_ = used;
  pair_ = out.Table.size() == 2;
  if (pair_) {
    std::size_t found = 0;
    for (std::size_t index = 0; index < 256 && found < 2; ++index)
      if (used[index] != 0) pairColors_[found++] = static_cast<std::uint8_t>(index);
  }
}

}  // namespace leafloom

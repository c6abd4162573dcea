/*
 * Holds up to 256 colour entries and answers range-checked lookups, bulk copies and nearest-colour
 * searches. Two factories give a shared twenty-entry stock palette and a fresh 256-entry halftone
 * palette.
 */
#include "platform/Palette.h"

#include <limits>

#include "platform/Errors.h"

namespace leafloom {

TPalette::TPalette(std::vector<PaletteEntry> entries) : entries_(std::move(entries)) {
  if (entries_.size() > 256) throw ERangeError();
}

const PaletteEntry& TPalette::Entry(std::int32_t index) const {
  if (index < 0 || index >= EntryCount()) throw ERangeError();
  return entries_[static_cast<std::size_t>(index)];
}

std::int32_t TPalette::GetEntries(std::int32_t start, std::int32_t count, PaletteEntry* out) const {
  // Unlike Entry, an out-of-range request returns 0 instead of raising, and the count is clipped:
  // start 18 with count 5 on 20 entries copies 2.
  if (start < 0 || count <= 0 || start >= EntryCount()) return 0;
  const std::int32_t n = std::min(count, EntryCount() - start);
  for (std::int32_t i = 0; i < n; ++i) out[i] = entries_[static_cast<std::size_t>(start + i)];
  return n;
}

std::int32_t TPalette::NearestIndex(std::uint32_t colorValue) const {
  // The value is 0x00BBGGRR with red in the low byte, so 0x0000FF80 splits into red 128, green 255
  // and blue 0.
  return NearestIndex(static_cast<std::uint8_t>(colorValue & 0xFF),
                      static_cast<std::uint8_t>((colorValue >> 8) & 0xFF),
                      static_cast<std::uint8_t>((colorValue >> 16) & 0xFF));
}

std::int32_t TPalette::NearestIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
  std::int32_t best = 0;
  std::int32_t bestDistance = std::numeric_limits<std::int32_t>::max();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const int dr = int{entries_[i].Red} - red;
    const int dg = int{entries_[i].Green} - green;
    const int db = int{entries_[i].Blue} - blue;
    // This is the squared RGB distance. The strict comparison keeps the lowest index among ties,
    // an exact match stops the scan, and an empty palette gives 0.
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<std::int32_t>(i);
      if (distance == 0) break;
    }
  }
  return best;
}

const TPalette& TPalette::StockDefault() {
  static const TPalette stock({
      {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
      {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
      {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
      {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
      {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
  });
  return stock;
}

std::unique_ptr<TPalette> TPalette::CreateHalftone() {
  std::vector<PaletteEntry> entries;
  entries.reserve(256);
  // A 6×6×6 cube of levels 0, 51, ..., 255 fills 216 entries in red-major order.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries.push_back({static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g),
                           static_cast<std::uint8_t>(51 * b), 0});
  // Greys between the cube's six levels, so that anti-aliased text keeps smooth edges.
  for (int i = 1; i <= 40; ++i) {
    // Forty greys bring the total to 256: i = 1 gives 6 and i = 40 gives 248.
    const auto v = static_cast<std::uint8_t>(i * 255 / 41);
    entries.push_back({v, v, v, 0});
  }
  return std::make_unique<TPalette>(std::move(entries));
}

}  // namespace leafloom

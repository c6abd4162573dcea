#pragma once
// A palette object: up to 256 entries of red, green, blue and a flag byte.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace leafloom {

struct PaletteEntry {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  std::uint8_t Flags = 0;  ///< 0, or kNoCollapse; no result depends on it
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

inline constexpr std::uint8_t kNoCollapse = 4;

class TPalette {
 public:
  /// Raises ERangeError for more than 256 entries.
  explicit TPalette(std::vector<PaletteEntry> entries);

  std::int32_t EntryCount() const { return static_cast<std::int32_t>(entries_.size()); }
  std::span<const PaletteEntry> Entries() const { return entries_; }
  const PaletteEntry& Entry(std::int32_t index) const;
  /// Copies up to count entries from start into out; returns how many were copied.
  std::int32_t GetEntries(std::int32_t start, std::int32_t count, PaletteEntry* out) const;
  /// The entry nearest to the colour value 0x00BBGGRR: least squared RGB distance, lowest index
  /// on a tie; 0 for an empty palette.
  std::int32_t NearestIndex(std::uint32_t colorValue) const;
  std::int32_t NearestIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const;

  /// The stock default palette shared by the whole process: 20 colours, the 16 classic VGA colours
  /// with four pastels between them at 8 to 11 (entries 0-9 and 10-19 are the two halves that
  /// the octree quantizer keeps when asked for the system colours).
  static const TPalette& StockDefault();
  /// The halftone palette standing in for the screen's: the 216-colour web cube followed by a
  /// 40-step grey ramp, 256 entries in all.
  static std::unique_ptr<TPalette> CreateHalftone();

 private:
  std::vector<PaletteEntry> entries_;
};

}  // namespace leafloom

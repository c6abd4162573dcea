/*
 * Implements the four colour lookups. The slow lookup copies up to 256 palette entries once and
 * answers each colour through the palette's nearest-index query. It keeps earlier answers in a
 * hash table keyed by the packed colour. The web-cube, grey and black-and-white lookups work out
 * their index and colour by arithmetic and never read the palette.
 */
#include "colour/ColorLookup.h"

namespace leafloom {

TSlowColorLookup::TSlowColorLookup(const TPalette* palette)
    : TColorLookup(palette), PaletteHandle(palette) {
  // A null palette, or one with no entries, leaves EntryCount_ at 0 and the recent table empty, so
  // MatchColor returns 0 or asks the palette directly.
  const std::int32_t available = palette ? palette->EntryCount() : 0;
  if (available > 0) {
    EntryCopy.resize(static_cast<std::size_t>(available > 256 ? 256 : available));
    // The copy is then cut to the count GetEntries returns, so the out-parameters are filled only
    // for indices below that count.
    EntryCount_ =
        palette->GetEntries(0, static_cast<std::int32_t>(EntryCopy.size()), EntryCopy.data());
    EntryCopy.resize(static_cast<std::size_t>(EntryCount_));
    SizeRecent(kFirstSlots);
  }
}

void TSlowColorLookup::SizeRecent(std::size_t slots) {
  recentKeys_.assign(slots, kEmptyKey);
  recentIndices_.assign(slots, 0);
  recentShift_ = 32;
  // The shift becomes 32 - log2(slots): 256 slots give 24, so the hash's top 8 bits pick the slot.
  // This holds only for powers of two, which the first size and the fourfold growth keep.
  for (std::size_t n = slots; n > 1; n >>= 1) --recentShift_;
  recentMisses_ = 0;
}

std::uint8_t TSlowColorLookup::MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                          std::uint8_t& outRed, std::uint8_t& outGreen,
                                          std::uint8_t& outBlue) {
  if (PaletteHandle == nullptr) return 0;
  std::uint8_t index;
  // Red sits in the low byte and blue in the third; the top byte stays 0, so no colour equals
  // kEmptyKey and an empty slot never matches.
  const std::uint32_t key = red | (std::uint32_t{green} << 8) | (std::uint32_t{blue} << 16);
  if (recentKeys_.empty()) {
    index = static_cast<std::uint8_t>(PaletteHandle->NearestIndex(key) & 0xFF);
  } else {
    // The product wraps modulo 2^32, and its top bits spread neighbouring colours over the slots.
    std::size_t slot = (key * 2654435761u) >> recentShift_;
    if (recentKeys_[slot] != key) {
      // Once the misses since the last resize exceed the slot count, a table below kMostSlots
      // grows fourfold (256, 1024, 4096, 16384) and drops every stored answer. The slot is then
      // recomputed with the new shift.
      if (++recentMisses_ > recentKeys_.size() && recentKeys_.size() < kMostSlots) {
        SizeRecent(recentKeys_.size() * 4);
        slot = (key * 2654435761u) >> recentShift_;
      }
      // A colliding colour simply overwrites the slot's previous answer.
      recentKeys_[slot] = key;
      recentIndices_[slot] = static_cast<std::uint8_t>(PaletteHandle->NearestIndex(key) & 0xFF);
    }
    index = recentIndices_[slot];
  }
  // An index past the copied entries leaves the out-parameters unwritten.
  if (index < EntryCopy.size()) {
    const PaletteEntry& e = EntryCopy[index];
    outRed = e.Red;
    outGreen = e.Green;
    outBlue = e.Blue;
  }
  return index;
}

TNetscapeColorLookup::TNetscapeColorLookup(const TPalette* palette) : TColorLookup(palette) {
  EntryCount_ = 216;
}

std::uint8_t TNetscapeColorLookup::MatchColor(std::uint8_t red, std::uint8_t green,
                                              std::uint8_t blue, std::uint8_t& outRed,
                                              std::uint8_t& outGreen, std::uint8_t& outBlue) {
  // Example: (200, 47, 255) gives levels 3, 0, 5, colour (153, 0, 255) and index 36 * 3 + 0 + 5 =
  // 113.
  const std::uint8_t r = Level(red), g = Level(green), b = Level(blue);
  outRed = static_cast<std::uint8_t>(51 * r);
  outGreen = static_cast<std::uint8_t>(51 * g);
  outBlue = static_cast<std::uint8_t>(51 * b);
  return static_cast<std::uint8_t>(36 * r + 6 * g + b);
}

TGrayScaleLookup::TGrayScaleLookup(const TPalette* palette) : TColorLookup(palette) {
  EntryCount_ = 256;
}

std::uint8_t TGrayScaleLookup::MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                          std::uint8_t& outRed, std::uint8_t& outGreen,
                                          std::uint8_t& outBlue) {
  // The weights sum to 256, so white gives exactly 255 and the result always fits a byte; the grey
  // value serves as both index and colour.
  const auto grey = static_cast<std::uint8_t>((77u * red + 150u * green + 29u * blue) >> 8);
  outRed = outGreen = outBlue = grey;
  return grey;
}

TMonochromeLookup::TMonochromeLookup(const TPalette* palette) : TColorLookup(palette) {
  EntryCount_ = 2;
}

std::uint8_t TMonochromeLookup::MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                           std::uint8_t& outRed, std::uint8_t& outGreen,
                                           std::uint8_t& outBlue) {
  const unsigned s = 77u * red + 150u * green + 29u * blue;
  // Mid grey (128, 128, 128) sums to 32768, above 32512, and turns white; (127, 127, 127) sums to
  // exactly 32512 and stays black.
  const bool white = s > 127u * 256u;
  outRed = outGreen = outBlue = white ? 255 : 0;
  return white ? 1 : 0;
}

}  // namespace leafloom

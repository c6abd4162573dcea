#pragma once
// Colour lookups: which palette entry stands for a colour, and what colour that entry is.

#include <cstdint>
#include <vector>

#include "platform/Palette.h"

namespace leafloom {

class TColorLookup {
 public:
  virtual ~TColorLookup() = default;
  TColorLookup(const TColorLookup&) = delete;
  TColorLookup& operator=(const TColorLookup&) = delete;

  /// The index of the entry standing for (red, green, blue); the entry's colour goes to the
  /// out-parameters.
  virtual std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                  std::uint8_t& outRed, std::uint8_t& outGreen,
                                  std::uint8_t& outBlue) = 0;

  /// How many entries the lookup can return; 0 when the palette has none.
  std::int32_t EntryCount() const { return EntryCount_; }

 protected:
  /// Every lookup is made the same way, from one palette object, which may be none.
  explicit TColorLookup(const TPalette* /*palette*/) {}
  std::int32_t EntryCount_ = 0;
};

/// Any palette: the platform's nearest-entry query (least squared distance, lowest index on a
/// tie). The palette is borrowed and must outlive the lookup.
class TSlowColorLookup final : public TColorLookup {
 public:
  explicit TSlowColorLookup(const TPalette* palette);
  std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                          std::uint8_t& outRed, std::uint8_t& outGreen,
                          std::uint8_t& outBlue) override;

 private:
  std::vector<PaletteEntry> EntryCopy;
  const TPalette* PaletteHandle;
  // Answers already asked for, keyed by the exact colour: the platform query searches every
  // entry, and rasters repeat their colours. The table starts small, since many rasters are, and
  // grows while it keeps missing; it is cleared when it grows.
  static constexpr std::size_t kFirstSlots = 1 << 8;
  static constexpr std::size_t kMostSlots = 1 << 14;
  static constexpr std::uint32_t kEmptyKey = 0xFFFFFFFF;
  void SizeRecent(std::size_t slots);
  std::vector<std::uint32_t> recentKeys_;
  std::vector<std::uint8_t> recentIndices_;
  std::uint32_t recentShift_ = 32;  // the hash's top bits pick the slot
  std::size_t recentMisses_ = 0;    // since the table last grew
};

/// The 216-colour web cube: level (c + 3) / 51 per component, index 36 r + 6 g + b.
class TNetscapeColorLookup final : public TColorLookup {
 public:
  explicit TNetscapeColorLookup(const TPalette* palette = nullptr);
  std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                          std::uint8_t& outRed, std::uint8_t& outGreen,
                          std::uint8_t& outBlue) override;

  /// The cube level of a component, 0 to 5. Not rounding to the nearest level: 47 gives 0.
  static std::uint8_t Level(std::uint8_t component) {
    return static_cast<std::uint8_t>((unsigned{component} + 3) / 51);
  }
  static std::uint8_t Index(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<std::uint8_t>(36 * Level(red) + 6 * Level(green) + Level(blue));
  }
};

/// The 256-step grey ramp: grey = (77 r + 150 g + 29 b) >> 8.
class TGrayScaleLookup final : public TColorLookup {
 public:
  explicit TGrayScaleLookup(const TPalette* palette = nullptr);
  std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                          std::uint8_t& outRed, std::uint8_t& outGreen,
                          std::uint8_t& outBlue) override;
};

/// Black (0) and white (1): white when 77 r + 150 g + 29 b exceeds 127 * 256.
class TMonochromeLookup final : public TColorLookup {
 public:
  explicit TMonochromeLookup(const TPalette* palette = nullptr);
  std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                          std::uint8_t& outRed, std::uint8_t& outGreen,
                          std::uint8_t& outBlue) override;
};

}  // namespace leafloom

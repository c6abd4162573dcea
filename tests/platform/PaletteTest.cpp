/*
 * Checks TPalette's nearest-colour lookup, the sizes of the stock and halftone palettes, and that
 * 257 entries are refused.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Errors.h"
#include "platform/Palette.h"

namespace leafloom {
namespace {

TEST(Palette, NearestEntryPrefersLowestIndexOnTie) {
  TPalette palette({{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 0, 0, 0}, {255, 255, 255, 0}});
  // Entries 1 and 2 are equally near (12, 0, 0); the lower index wins.
  EXPECT_EQ(palette.NearestIndex(12, 0, 0), 1);
  EXPECT_EQ(palette.NearestIndex(0x00FFFFF0u), 3);
  EXPECT_EQ(palette.NearestIndex(4, 0, 0), 0);
  EXPECT_EQ(TPalette::StockDefault().EntryCount(), 20);
  EXPECT_EQ(TPalette::CreateHalftone()->EntryCount(), 256);
  EXPECT_THROW(TPalette(std::vector<PaletteEntry>(257)), ERangeError);
}

}  // namespace
}  // namespace leafloom

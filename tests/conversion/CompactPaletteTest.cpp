// The compact palette against its plain definition, over runs of pages whose colours change, so
// that what it remembers from the page before can never leak into the next one.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "conversion/CompactPalette.h"

namespace leafloom {
namespace {

// The used colours in the order of the page's table, and the indices into them.
IndexedImage Expected(const IndexedImage& page) {
  IndexedImage out;
  out.Width = page.Width;
  out.Height = page.Height;
  std::vector<int> slot(256, -1);
  for (std::size_t index = 0; index < 256; ++index) {
    bool used = false;
    for (const std::uint8_t p : page.Indices) used |= p == index;
    if (!used) continue;
    slot[index] = static_cast<int>(out.Table.size());
    out.Table.push_back(page.Table[index]);
  }
  for (const std::uint8_t p : page.Indices)
    out.Indices.push_back(static_cast<std::uint8_t>(slot[p]));
  return out;
}

TEST(CompactPalette, EveryPageGetsTheTableOfItsOwnColors) {
  std::mt19937 random(17);
  std::vector<ColorTriple> tableA(216), tableB(7);
  for (std::size_t i = 0; i < tableA.size(); ++i)
    tableA[i] = ColorTriple{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), 9};
  for (std::size_t i = 0; i < tableB.size(); ++i)
    tableB[i] = ColorTriple{200, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 5)};
  // Colour sets a book's pages go through: the usual pair, the pair swapped in frequency, a
  // third colour, one colour alone, the pair again, another pair, and pages of another table.
  const std::vector<std::vector<std::uint8_t>> palettes = {{215, 5}, {5, 215}, {215, 5, 30}, {215},
                                                           {215, 5}, {215, 6}, {215, 5}};
  CompactPalette compact;
  IndexedImage out;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < palettes.size() + 2; ++k) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", page " << k);
      IndexedImage page;
      page.Width = 13;
      page.Height = 5;
      const bool other = k >= palettes.size();
      page.Table = other ? tableB : tableA;
      const std::vector<std::uint8_t> colours =
          other ? std::vector<std::uint8_t>{1, static_cast<std::uint8_t>(k % 7)} : palettes[k];
      for (int i = 0; i < page.Width * page.Height; ++i)
        page.Indices.push_back(colours[random() % colours.size()]);
      // The page's table is the one before it except where it switches table.
      const bool sameTable = !(k == 0 || k == palettes.size());
      compact.Apply(page, sameTable, out);
      const IndexedImage expected = Expected(page);
      EXPECT_EQ(out.Table, expected.Table);
      EXPECT_EQ(out.Indices, expected.Indices);
      EXPECT_EQ(out.Width, 13);
      EXPECT_EQ(out.Height, 5);
    }
  }
}

}  // namespace
}  // namespace leafloom

// Colour lookups: which entry stands for a colour, for each kind of palette.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "colour/ColorLookup.h"
#include "colour/FixedPalettes.h"

namespace leafloom {
namespace {

struct LookupCase {
  // In is the asked colour, Index the expected entry and Out the colour the lookup must write
  // back.
  std::array<int, 3> In;
  int Index;
  std::array<int, 3> Out;
};

void ExpectLookup(TColorLookup& lookup, const std::vector<LookupCase>& cases) {
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.In[0] << "," << c.In[1] << "," << c.In[2]);
    // Outputs start at 1 so a lookup that leaves them unwritten shows up as 1, 1, 1.
    std::uint8_t r = 1, g = 1, b = 1;
    EXPECT_EQ(
        lookup.MatchColor(static_cast<std::uint8_t>(c.In[0]), static_cast<std::uint8_t>(c.In[1]),
                          static_cast<std::uint8_t>(c.In[2]), r, g, b),
        c.Index);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), c.Out);
  }
}

TEST(ColorLookup, WebCubeLevelsAreNotNearestRounding) {
  TNetscapeColorLookup lookup(nullptr);
  EXPECT_EQ(lookup.EntryCount(), 216);
  // Entries are 36 * red level + 6 * green level + blue level over the levels 0, 51, ..., 255; the
  // cases put the steps at 48, 99, 150, 201 and 252, so 98 maps to 51 though 102 is nearer, and
  // 47, 48, 252 gives levels 0, 1, 5 and entry 11.
  ExpectLookup(lookup, {{{255, 255, 255}, 215, {255, 255, 255}},
                        {{0, 0, 0}, 0, {0, 0, 0}},
                        {{47, 48, 252}, 11, {0, 51, 255}},
                        {{128, 128, 128}, 86, {102, 102, 102}},
                        {{100, 149, 150}, 87, {102, 102, 153}},
                        {{98, 99, 200}, 6 * 2 + 36 * 1 + 3, {51, 102, 153}},
                        {{201, 251, 252}, 36 * 4 + 6 * 4 + 5, {204, 204, 255}}});
  // The lookup agrees with the palette it indexes.
  const auto web = BuildWebPalette();
  for (int c = 0; c < 256; c += 5) {
    std::uint8_t r, g, b;
    // Red and green sweep opposite ways with blue fixed; the written colour must be the entry's
    // own, with a zero flag byte.
    const auto i = lookup.MatchColor(static_cast<std::uint8_t>(c),
                                     static_cast<std::uint8_t>(255 - c), 77, r, g, b);
    EXPECT_EQ(web->Entry(i), (PaletteEntry{r, g, b, 0}));
  }
}

TEST(ColorLookup, GreyAndMonochromeThresholds) {
  TGrayScaleLookup grey(nullptr);
  EXPECT_EQ(grey.EntryCount(), 256);
  // Each pure primary gives a different grey, and the entry index equals that grey level: full red
  // gives entry 76 and grey 76.
  ExpectLookup(grey, {{{255, 0, 0}, 76, {76, 76, 76}},
                      {{0, 255, 0}, 149, {149, 149, 149}},
                      {{0, 0, 255}, 28, {28, 28, 28}},
                      {{255, 255, 255}, 255, {255, 255, 255}}});
  TMonochromeLookup mono(nullptr);
  EXPECT_EQ(mono.EntryCount(), 2);
  // Mid grey splits between 127 and 128; pure green goes white and pure red black, so the channels
  // are not weighed equally.
  ExpectLookup(mono, {{{127, 127, 127}, 0, {0, 0, 0}},
                      {{128, 128, 128}, 1, {255, 255, 255}},
                      {{0, 255, 0}, 1, {255, 255, 255}},
                      {{255, 0, 0}, 0, {0, 0, 0}}});
}

TEST(ColorLookup, SlowLookupUsesThePalettesNearestEntry) {
  const auto fourGrey = BuildFourGrayPalette();
  TSlowColorLookup lookup(fourGrey.get());
  EXPECT_EQ(lookup.EntryCount(), 4);
  // The cases show entries 0, 1 and 2 as greys 0, 128 and 192, so 100, 100, 100 and 160, 0, 160
  // both land on 128.
  ExpectLookup(lookup, {{{100, 100, 100}, 1, {128, 128, 128}},
                        {{170, 170, 170}, 2, {192, 192, 192}},
                        {{160, 0, 160}, 1, {128, 128, 128}},
                        {{10, 0, 0}, 0, {0, 0, 0}}});
  // Repeated and colliding questions get the platform's answer every time.
  const auto halftone = TPalette::CreateHalftone();
  TSlowColorLookup cached(halftone.get());
  std::mt19937 random(3);
  std::vector<std::array<std::uint8_t, 3>> asked;
  // The first 20000 colours are random and the next 20000 repeat earlier ones, so every repeated
  // question is checked against NearestIndex as well.
  for (int i = 0; i < 40000; ++i) {
    const auto c = i < 20000 ? std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(random()),
                                                           static_cast<std::uint8_t>(random()),
                                                           static_cast<std::uint8_t>(random())}
                             : asked[static_cast<std::size_t>(random() % 20000)];
    if (i < 20000) asked.push_back(c);
    std::uint8_t r, g, b;
    const auto index = cached.MatchColor(c[0], c[1], c[2], r, g, b);
    ASSERT_EQ(index, halftone->NearestIndex(c[0], c[1], c[2])) << i;
    ASSERT_EQ(halftone->Entry(index), (PaletteEntry{r, g, b, 0}));
  }
  TSlowColorLookup none(nullptr);
  // A null palette and an empty one both give no entries.
  EXPECT_EQ(none.EntryCount(), 0);
  TPalette empty({});
  EXPECT_EQ(TSlowColorLookup(&empty).EntryCount(), 0);
}

}  // namespace
}  // namespace leafloom

// Error-diffusion engines: rounding, exact traces of where one pixel's error lands, and their
// behaviour through the reduction driver.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "colour/5by3Ditherer.h"
#include "colour/BurkesDitherer.h"
#include "colour/ErrorDiffusion.h"
#include "colour/FloydSteinbergDitherer.h"
#include "colour/Reduction.h"
#include "colour/SteveArcheDitherer.h"

namespace leafloom {
namespace {

TEST(ErrorDiffusion, CorrectionRoundsTowardZeroAndClamps) {
  struct Case {
    int Value, Sum, Divisor, Expected;
  } cases[] = {{0, 23, 16, 1},      {0, 24, 16, 2},    {10, -23, 16, 10}, {10, -24, 16, 9},
               {255, 100, 16, 255}, {3, -200, 16, 0},  {0, 99, 200, 0},   {0, 100, 200, 1},
               {5, -101, 200, 5},   {5, -300, 200, 4}, {7, 20, 42, 7},    {7, 21, 42, 8},
               {7, -45, 48, 7},     {7, -72, 48, 6}};
  for (const Case& c : cases)
    EXPECT_EQ(detail::CorrectChannel(static_cast<std::uint8_t>(c.Value), c.Sum, c.Divisor),
              c.Expected)
        << c.Value << " " << c.Sum << "/" << c.Divisor;
}

// Matches every grey exactly, except the trigger grey, which it matches as black: so exactly one
// pixel has an error, and every other pixel shows by how much its input was corrected.
class OneErrorLookup final : public TColorLookup {
 public:
  explicit OneErrorLookup(std::uint8_t trigger) : TColorLookup(nullptr), trigger_(trigger) {
    EntryCount_ = 256;
  }
  std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& r,
                          std::uint8_t& g, std::uint8_t& b) override {
    LastInput = red;
    EXPECT_EQ(red, green);
    EXPECT_EQ(red, blue);
    r = g = b = red == trigger_ ? 0 : red;
    return r;
  }
  std::uint8_t LastInput = 0;

 private:
  std::uint8_t trigger_;
};

using Grid = std::vector<std::vector<int>>;
using EngineFactory = std::function<std::unique_ptr<TDitherEngine>(std::int32_t, TColorLookup&)>;

template <class T>
EngineFactory Make() {
  return
      [](std::int32_t width, TColorLookup& lookup) { return std::make_unique<T>(width, lookup); };
}

// Feeds a grey raster through an engine the way the driver does and records, per pixel, the
// corrected grey the lookup was asked for.
Grid CorrectedInputs(const EngineFactory& factory, std::uint8_t trigger, const Grid& source) {
  const auto width = static_cast<std::int32_t>(source[0].size());
  OneErrorLookup lookup(trigger);
  const auto engine = factory(width, lookup);
  Grid seen(source.size(), std::vector<int>(source[0].size(), -1));
  for (std::size_t row = 0; row < source.size(); ++row) {
    while (engine->ScanColumn() >= 0 && engine->ScanColumn() < width) {
      const auto col = static_cast<std::size_t>(engine->ScanColumn());
      const auto v = static_cast<std::uint8_t>(source[row][col]);
      std::uint8_t r, g, b;
      engine->MapPixel(v, v, v, r, g, b);
      seen[row][col] = lookup.LastInput;
    }
    engine->StartNextRow();
  }
  return seen;
}

Grid Flat(int width, int height, int row, int col, int trigger) {
  Grid g(static_cast<std::size_t>(height), std::vector<int>(static_cast<std::size_t>(width), 10));
  g[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = trigger;
  return g;
}

TEST(ErrorDiffusion, OnePixelsErrorLandsWhereTheKernelSays) {
  // Base grey 10; one pixel's error e is chosen so that every share e * w / divisor is whole.
  // Row 1 runs right to left, so its same-row shares go to the left and its kernel is mirrored.
  struct Case {
    const char* Name;
    EngineFactory Factory;
    int Trigger;
    int Row, Col;
    Grid Expected;
  } cases[] = {
      {"Floyd-Steinberg row 0",
       Make<TFloydSteinbergDitherer>(),
       160,
       0,
       3,
       {{10, 10, 10, 160, 80, 10, 10},
        {10, 10, 40, 60, 20, 10, 10},
        {10, 10, 10, 10, 10, 10, 10},
        {10, 10, 10, 10, 10, 10, 10},
        {10, 10, 10, 10, 10, 10, 10}}},
      {"Floyd-Steinberg row 1",
       Make<TFloydSteinbergDitherer>(),
       160,
       1,
       3,
       {{10, 10, 10, 10, 10, 10, 10},
        {10, 10, 80, 160, 10, 10, 10},
        {10, 10, 20, 60, 40, 10, 10},
        {10, 10, 10, 10, 10, 10, 10},
        {10, 10, 10, 10, 10, 10, 10}}},
      {"Stucki row 0",
       Make<TStuckiDitherer>(),
       210,
       0,
       3,
       {{10, 10, 10, 210, 50, 30, 10},
        {10, 20, 30, 50, 30, 20, 10},
        {10, 15, 20, 30, 20, 15, 10},
        {10, 10, 10, 10, 10, 10, 10},
        {10, 10, 10, 10, 10, 10, 10}}},
      {"Stucki row 1",
       Make<TStuckiDitherer>(),
       210,
       1,
       3,
       {{10, 10, 10, 10, 10, 10, 10},
        {10, 30, 50, 210, 10, 10, 10},
        {10, 20, 30, 50, 30, 20, 10},
        {10, 15, 20, 30, 20, 15, 10},
        {10, 10, 10, 10, 10, 10, 10}}},
      {"Stevenson-Arce row 0",
       Make<TSteveArcheDitherer>(),
       200,
       0,
       3,
       {{10, 10, 10, 200, 10, 42, 10},
        {22, 10, 36, 10, 40, 10, 26},
        {10, 22, 10, 36, 10, 22, 10},
        {15, 10, 22, 10, 22, 10, 15},
        {10, 10, 10, 10, 10, 10, 10}}},
      {"Stevenson-Arce row 1",
       Make<TSteveArcheDitherer>(),
       200,
       1,
       3,
       {{10, 10, 10, 10, 10, 10, 10},
        {10, 42, 10, 200, 10, 10, 10},
        {26, 10, 40, 10, 36, 10, 22},
        {10, 22, 10, 36, 10, 22, 10},
        {15, 10, 22, 10, 22, 10, 15}}},
      // One pixel wide: only the shares straight below survive.
      {"Floyd-Steinberg narrow",
       Make<TFloydSteinbergDitherer>(),
       160,
       0,
       0,
       {{160}, {60}, {10}, {10}, {10}}},
      {"Stucki narrow", Make<TStuckiDitherer>(), 210, 0, 0, {{210}, {50}, {30}, {10}, {10}}},
      {"Stevenson-Arce narrow",
       Make<TSteveArcheDitherer>(),
       200,
       0,
       0,
       {{200}, {10}, {36}, {10}, {10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int width = static_cast<int>(c.Expected[0].size());
    EXPECT_EQ(CorrectedInputs(c.Factory, static_cast<std::uint8_t>(c.Trigger),
                              Flat(width, 5, c.Row, c.Col, c.Trigger)),
              c.Expected);
  }
}

const std::map<std::uint8_t, const char*> kDitherModes = {
    {FloydSteinbergDiffusion, "Floyd-Steinberg"},
    {StuckiDiffusion, "Stucki"},
    {SierraDiffusion, "Sierra"},
    {JarvisJudiceNinkeDiffusion, "Jarvis-Judice-Ninke"},
    {StevensonArceDiffusion, "Stevenson-Arce"},
    {BurkesDiffusion, "Burkes"}};

TBitmap Uniform(std::int32_t width, std::int32_t height, std::uint8_t grey) {
  TBitmap bitmap(width, height, TPixelFormat::Bits24);
  for (std::int32_t y = 0; y < height; ++y) std::fill_n(bitmap.ScanLine(y), 3 * width, grey);
  return bitmap;
}

TEST(ErrorDiffusion, UniformGreyAveragesOutOnTheWebCube) {
  TBitmap plainSource = Uniform(64, 64, 128);
  const auto plain = ReduceToPalette(plainSource, WebCubePalette, NoDiffusion, 8, nullptr);
  for (std::int32_t y = 0; y < 64; ++y)
    for (std::int32_t x = 0; x < 64; ++x) ASSERT_EQ(plain->ScanLine(y)[x], 86);

  for (const auto& [mode, name] : kDitherModes) {
    SCOPED_TRACE(name);
    TBitmap source = Uniform(64, 64, 128);
    const auto result = ReduceToPalette(source, WebCubePalette, mode, 8, nullptr);
    std::map<int, int> counts;
    long sum = 0;
    for (std::int32_t y = 0; y < 64; ++y)
      for (std::int32_t x = 0; x < 64; ++x) {
        const std::uint8_t index = result->ScanLine(y)[x];
        ++counts[index];
        sum += index == 86 ? 102 : index == 129 ? 153 : 0;
      }
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_GT(counts[86], 64 * 64 * 2 / 5);
    EXPECT_GT(counts[129], 64 * 64 * 2 / 5);
    EXPECT_NEAR(static_cast<double>(sum) / (64 * 64), 128.0, 1.5);
  }
}

TEST(ErrorDiffusion, PaletteColoursPassUnchanged) {
  // Every pixel exactly a palette colour: no error, so every engine agrees with the plain one.
  std::mt19937 random(11);
  TBitmap source(29, 17, TPixelFormat::Bits24);
  for (std::int32_t y = 0; y < 17; ++y)
    for (std::int32_t i = 0; i < 29 * 3; ++i)
      source.ScanLine(y)[i] = static_cast<std::uint8_t>(51 * (random() % 6));
  TBitmap plainSource = source;
  const auto plain = ReduceToPalette(plainSource, WebCubePalette, NoDiffusion, 8, nullptr);
  for (const auto& [mode, name] : kDitherModes) {
    SCOPED_TRACE(name);
    TBitmap copy = source;
    const auto result = ReduceToPalette(copy, WebCubePalette, mode, 8, nullptr);
    for (std::int32_t y = 0; y < 17; ++y)
      ASSERT_TRUE(std::equal(plain->ScanLine(y), plain->ScanLine(y) + 29, result->ScanLine(y)))
          << y;
  }
}

TEST(ErrorDiffusion, WhiteStaysWhiteUnderPositiveError) {
  // One pixel matched far too dark pushes a positive error into white neighbours: their corrected
  // value must clamp at 255 rather than wrap round to a dark grey.
  struct Case {
    const char* Name;
    EngineFactory Factory;
  } cases[] = {{"Floyd-Steinberg", Make<TFloydSteinbergDitherer>()},
               {"Stucki", Make<TStuckiDitherer>()},
               {"Sierra", Make<TSierraDitherer>()},
               {"Jarvis-Judice-Ninke", Make<TJaJuNiDitherer>()},
               {"Stevenson-Arce", Make<TSteveArcheDitherer>()},
               {"Burkes", Make<TBurkesDitherer>()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Grid source(4, std::vector<int>(7, 255));
    source[0][3] = 200;
    Grid expected = source;
    EXPECT_EQ(CorrectedInputs(c.Factory, 200, source), expected);
  }
}

}  // namespace
}  // namespace leafloom

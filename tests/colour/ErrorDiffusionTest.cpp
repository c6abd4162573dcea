// Error-diffusion engines: rounding, exact traces of where one pixel's error lands, agreement
// with a plain two-dimensional diffusion, and their behaviour through the reduction driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "colour/5by3Ditherer.h"
#include "colour/BurkesDitherer.h"
#include "colour/ErrorDiffusionEngine.h"
#include "colour/FloydSteinbergDitherer.h"
#include "colour/Reduction.h"
#include "colour/SteveArcheDitherer.h"

namespace leafloom {
namespace {

using detail::ErrorLanes;

TEST(ErrorDiffusion, CorrectionRoundsTowardZeroAndClamps) {
  struct Case {
    int Value, Sum, Divisor, Expected;
  } cases[] = {{0, 23, 16, 1},      {0, 24, 16, 2},    {10, -23, 16, 10}, {10, -24, 16, 9},
               {255, 100, 16, 255}, {3, -200, 16, 0},  {0, 99, 200, 0},   {0, 100, 200, 1},
               {5, -101, 200, 5},   {5, -300, 200, 4}, {7, 20, 42, 7},    {7, 21, 42, 8},
               {7, -45, 48, 7},     {7, -72, 48, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Value << " " << c.Sum << "/" << c.Divisor);
    // Each lane on its own: the case in one, other values in the rest.
    for (int lane = 0; lane < 4; ++lane) {
      ErrorLanes values = {200, 0, 100, 50}, sums = {-c.Divisor, 3 * c.Divisor, 0, c.Divisor};
      ErrorLanes expected =
          detail::CorrectedChannels(values, sums, detail::ShareDivisor(c.Divisor));
      values[lane] = c.Value;
      sums[lane] = c.Sum;
      expected[lane] = c.Expected;
      const ErrorLanes corrected =
          detail::CorrectedChannels(values, sums, detail::ShareDivisor(c.Divisor));
      for (int i = 0; i < 4; ++i) EXPECT_EQ(corrected[i], expected[i]) << "lane " << i;
    }
  }
}

TEST(ErrorDiffusion, SharesDivideExactlyOverTheWholeRange) {
  // Every sum a pixel can receive, up to 255 divisors either way, for every divisor a ditherer
  // uses and the smallest and largest a kernel may have.
  for (const std::int32_t d :
       {2, 3, TFloydSteinbergDitherer::kKernel.Divisor, TStuckiDitherer::kKernel.Divisor,
        TSierraDitherer::kKernel.Divisor, TJaJuNiDitherer::kKernel.Divisor,
        TSteveArcheDitherer::kKernel.Divisor, TBurkesDitherer::kKernel.Divisor, 2047, 2048}) {
    SCOPED_TRACE(d);
    const detail::ShareDivisor divisor(d);
    // Four sums at a time, one per lane; together they meet every sum in the range.
    for (std::int32_t sum = -255 * d; sum < 255 * d; sum += 2) {
      const ErrorLanes asked = {sum, sum + 1, -sum, -sum - 1};
      const ErrorLanes shares = divisor.RoundedShares(asked);
      for (int i = 0; i < 4; ++i)
        if (shares[i] != (asked[i] + d / 2) / d)
          FAIL() << "sum " << asked[i] << " gives " << shares[i] << ", not "
                 << (asked[i] + d / 2) / d;
    }
  }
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
      {"Sierra row 1",
       Make<TSierraDitherer>(),
       160,
       1,
       3,
       {{10, 10, 10, 10, 10, 10, 10},
        {10, 25, 35, 160, 10, 10, 10},
        {10, 20, 30, 35, 30, 20, 10},
        {10, 10, 20, 25, 20, 10, 10},
        {10, 10, 10, 10, 10, 10, 10}}},
      {"Jarvis-Judice-Ninke row 0",
       Make<TJaJuNiDitherer>(),
       192,
       0,
       3,
       {{10, 10, 10, 192, 38, 30, 10},
        {10, 22, 30, 38, 30, 22, 10},
        {10, 14, 22, 30, 22, 14, 10},
        {10, 10, 10, 10, 10, 10, 10},
        {10, 10, 10, 10, 10, 10, 10}}},
      {"Burkes row 1",
       Make<TBurkesDitherer>(),
       160,
       1,
       3,
       {{10, 10, 10, 10, 10, 10, 10},
        {10, 30, 50, 160, 10, 10, 10},
        {10, 20, 30, 50, 30, 20, 10},
        {10, 10, 10, 10, 10, 10, 10},
        {10, 10, 10, 10, 10, 10, 10}}},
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

// A plain error diffusion over the whole raster, with the kernel as it is usually drawn: a grid
// with the current pixel at column 3 of its first row. Shares that fall outside the raster are
// dropped; a row scanned right to left takes the kernel mirrored.
struct ReferenceKernel {
  const char* Name;
  EngineFactory Factory;
  int Divisor;
  int Weights[4][7];
};

std::vector<std::uint8_t> ReferenceIndices(const ReferenceKernel& kernel, TColorLookup& lookup,
                                           const std::vector<std::array<std::uint8_t, 3>>& pixels,
                                           int width, int height) {
  std::vector<std::array<int, 3>> sums(pixels.size(), {0, 0, 0});
  std::vector<std::uint8_t> indices(pixels.size());
  for (int y = 0; y < height; ++y) {
    const int step = y % 2 == 0 ? 1 : -1;
    for (int i = 0; i < width; ++i) {
      const int x = step == 1 ? i : width - 1 - i;
      const auto at = static_cast<std::size_t>(y * width + x);
      std::array<std::uint8_t, 3> corrected{}, matched{};
      for (std::size_t c = 0; c < 3; ++c) {
        // Division in C++ truncates toward zero, as the rounding wants.
        const int v = pixels[at][c] + (sums[at][c] + kernel.Divisor / 2) / kernel.Divisor;
        corrected[c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
      indices[at] = lookup.MatchColor(corrected[0], corrected[1], corrected[2], matched[0],
                                      matched[1], matched[2]);
      for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 7; ++col) {
          const int tx = x + (col - 3) * step, ty = y + row;
          if (kernel.Weights[row][col] == 0 || tx < 0 || tx >= width || ty >= height) continue;
          for (std::size_t c = 0; c < 3; ++c)
            sums[static_cast<std::size_t>(ty * width + tx)][c] +=
                kernel.Weights[row][col] * (corrected[c] - matched[c]);
        }
    }
  }
  return indices;
}

TEST(ErrorDiffusion, AgreesWithAPlainDiffusionOfTheWholeRaster) {
  const ReferenceKernel kernels[] = {
      {"Floyd-Steinberg",
       Make<TFloydSteinbergDitherer>(),
       16,
       {{0, 0, 0, 0, 7, 0, 0}, {0, 0, 3, 5, 1, 0, 0}}},
      {"Stucki",
       Make<TStuckiDitherer>(),
       42,
       {{0, 0, 0, 0, 8, 4, 0}, {0, 2, 4, 8, 4, 2, 0}, {0, 1, 2, 4, 2, 1, 0}}},
      {"Sierra",
       Make<TSierraDitherer>(),
       32,
       {{0, 0, 0, 0, 5, 3, 0}, {0, 2, 4, 5, 4, 2, 0}, {0, 0, 2, 3, 2, 0, 0}}},
      {"Jarvis-Judice-Ninke",
       Make<TJaJuNiDitherer>(),
       48,
       {{0, 0, 0, 0, 7, 5, 0}, {0, 3, 5, 7, 5, 3, 0}, {0, 1, 3, 5, 3, 1, 0}}},
      {"Stevenson-Arce",
       Make<TSteveArcheDitherer>(),
       200,
       {{0, 0, 0, 0, 0, 32, 0},
        {12, 0, 26, 0, 30, 0, 16},
        {0, 12, 0, 26, 0, 12, 0},
        {5, 0, 12, 0, 12, 0, 5}}},
      {"Burkes", Make<TBurkesDitherer>(), 32, {{0, 0, 0, 0, 8, 4, 0}, {0, 2, 4, 8, 4, 2, 0}}},
  };
  std::mt19937 random(5);
  // Widths below, at and just above each kernel's reach; the monochrome lookup makes errors of
  // up to 255 that push corrected values past both ends.
  for (const int width : {1, 2, 3, 4, 7, 33}) {
    const int height = 9;
    std::vector<std::array<std::uint8_t, 3>> pixels(static_cast<std::size_t>(width * height));
    for (auto& p : pixels)
      for (auto& c : p) c = static_cast<std::uint8_t>(random());
    for (const ReferenceKernel& kernel : kernels)
      for (const bool monochrome : {false, true}) {
        SCOPED_TRACE(testing::Message() << kernel.Name << ", width " << width
                                        << (monochrome ? ", monochrome" : ", web cube"));
        TNetscapeColorLookup cube;
        TMonochromeLookup mono;
        TColorLookup& lookup = monochrome ? static_cast<TColorLookup&>(mono) : cube;
        const auto engine = kernel.Factory(width, lookup);
        std::vector<std::uint8_t> indices(pixels.size());
        for (int y = 0; y < height; ++y) {
          while (engine->ScanColumn() >= 0 && engine->ScanColumn() < width) {
            const auto at = static_cast<std::size_t>(y * width + engine->ScanColumn());
            std::uint8_t r, g, b;
            indices[at] = engine->MapPixel(pixels[at][0], pixels[at][1], pixels[at][2], r, g, b);
          }
          engine->StartNextRow();
        }
        EXPECT_EQ(indices, ReferenceIndices(kernel, lookup, pixels, width, height));
      }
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

TEST(ErrorDiffusion, PaletteColorsPassUnchanged) {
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

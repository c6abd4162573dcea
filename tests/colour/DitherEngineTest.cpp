// The scan order shared by every pixel engine: serpentine, with or without error diffusion.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "colour/ColorLookup.h"
#include "colour/DitherEngine.h"
#include "colour/FloydSteinbergDitherer.h"
#include "colour/SteveArcheDitherer.h"

namespace leafloom {
namespace {

using EngineFactory = std::function<std::unique_ptr<TDitherEngine>(std::int32_t, TColorLookup&)>;

template <class T>
EngineFactory Make() {
  return
      [](std::int32_t width, TColorLookup& lookup) { return std::make_unique<T>(width, lookup); };
}

TEST(DitherEngine, VisitsRowsSerpentine) {
  // The diffusion engines step the column themselves, so each is checked as well as the plain one.
  const struct {
    const char* Name;
    EngineFactory Factory;
    bool Plain;
  } engines[] = {{"plain", Make<TDitherEngine>(), true},
                 {"Floyd-Steinberg", Make<TFloydSteinbergDitherer>(), false},
                 {"Stevenson-Arce", Make<TSteveArcheDitherer>(), false}};
  const struct {
    std::int32_t RowLength;
    std::vector<std::int32_t> Columns;  // three rows
  } cases[] = {{3, {0, 1, 2, 2, 1, 0, 0, 1, 2}}, {1, {0, 0, 0}}};
  for (const auto& e : engines)
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << e.Name << ", row length " << c.RowLength);
      TNetscapeColorLookup lookup;
      const auto engine = e.Factory(c.RowLength, lookup);
      std::vector<std::int32_t> visited;
      for (int row = 0; row < 3; ++row) {
        while (engine->ScanColumn() >= 0 && engine->ScanColumn() < c.RowLength) {
          visited.push_back(engine->ScanColumn());
          std::uint8_t r, g, b;
          const std::uint8_t index = engine->MapPixel(128, 128, 128, r, g, b);
          // Mid grey lies between two cube levels: only the plain engine always picks the same.
          if (e.Plain) {
            EXPECT_EQ(index, 86);
          }
        }
        engine->StartNextRow();
      }
      EXPECT_EQ(visited, c.Columns);
    }
}

}  // namespace
}  // namespace leafloom

// Reduction and import of a book page (the path every page takes) and of a photo-like raster,
// then every error-diffusion engine and the octree on the photo. Counters in megapixels/s.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "colour/ColorQuantizer.h"
#include "colour/Reduction.h"
#include "gif/document/Document.h"
#include "gif/document/SubImage.h"
#include "platform/Bitmap.h"

namespace leafloom {
namespace {

// White with rows of blue strokes, in the device format the page renderer leaves.
TBitmap Page() {
  TBitmap page(144, 176, TPixelFormat::Device);
  for (std::int32_t y = 8; y < 170; y += 13)
    for (std::int32_t x = 6; x < 138; ++x)
      if ((x * 7 + y) % 5 != 0) {
        std::uint8_t* p = page.ScanLine(y) + 4 * x;
        p[0] = 255;
        p[1] = 0;
        p[2] = 0;
      }
  return page;
}

// Smooth gradients with a little deterministic noise: many distinct colours, like a photo.
TBitmap Photo() {
  TBitmap photo(1024, 768, TPixelFormat::Bits24);
  std::uint32_t seed = 12345;
  const auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 24) % 17) - 8;
  };
  const auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (std::int32_t y = 0; y < 768; ++y) {
    std::uint8_t* p = photo.ScanLine(y);
    for (std::int32_t x = 0; x < 1024; ++x, p += 3) {
      p[0] = clamp((x + y) * 255 / 1791 + noise());
      p[1] = clamp(y * 255 / 767 + noise());
      p[2] = clamp(x * 255 / 1023 + noise());
    }
  }
  return photo;
}

void SetRate(benchmark::State& state, const TBitmap& raster) {
  const double pixels = static_cast<double>(raster.Width()) * raster.Height();
  state.counters["MP/s"] = benchmark::Counter(
      pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Every iteration starts from the raster in its original format, as a new page would.
void Reduce(benchmark::State& state, const TBitmap& original, std::uint8_t mode,
            std::uint8_t dither) {
  for (auto _ : state) {
    TBitmap source = original;
    auto result = ReduceToPalette(source, mode, dither, 8, nullptr);
    benchmark::DoNotOptimize(result->ScanLine(0));
  }
  SetRate(state, original);
}

void Import(benchmark::State& state, const TBitmap& original) {
  TGIFDocument doc;
  for (auto _ : state) {
    TBitmap source = original;
    TGIFSubImage frame(&doc);
    frame.CopyFrom(&source);
    benchmark::DoNotOptimize(frame.Pixels());
  }
  SetRate(state, original);
}

void BM_ReducePage(benchmark::State& state) { Reduce(state, Page(), WebCubePalette, NoDiffusion); }
void BM_ImportPage(benchmark::State& state) { Import(state, Page()); }
void BM_ReducePhoto(benchmark::State& state) {
  Reduce(state, Photo(), WebCubePalette, NoDiffusion);
}
void BM_ImportPhoto(benchmark::State& state) { Import(state, Photo()); }

void BM_DitherPhoto(benchmark::State& state) {
  Reduce(state, Photo(), WebCubePalette, static_cast<std::uint8_t>(state.range(0)));
}

void BM_OctreePalettePhoto(benchmark::State& state) {
  const TBitmap original = Photo();
  for (auto _ : state) {
    TBitmap source = original;
    auto palette = BuildOctreePaletteForRaster(source, 256, 8, false);
    benchmark::DoNotOptimize(palette->EntryCount());
  }
  SetRate(state, original);
}

void BM_OctreeReducePhoto(benchmark::State& state) {
  Reduce(state, Photo(), OctreeColors, NoDiffusion);
}

BENCHMARK(BM_ReducePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImportPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReducePhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPhoto)->Unit(benchmark::kMillisecond);
// 1 Floyd-Steinberg, 2 Stucki, 3 Sierra, 4 Jarvis-Judice-Ninke, 5 Stevenson-Arce, 6 Burkes.
BENCHMARK(BM_DitherPhoto)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OctreePalettePhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OctreeReducePhoto)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace leafloom

BENCHMARK_MAIN();

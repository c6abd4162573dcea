// CompressFrame against giflib's encoder on three kinds of frame: a page of CJK-like text,
// random noise and a smooth gradient. Prints ours/giflib for each input at the end.

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gif/LZWEncoder.h"
#include "gif/RLEEncoder.h"
#include "platform/Stream.h"

namespace {

using leafloom::TGIFEncoder;
using leafloom::TLZWEncoder;
using leafloom::TMemoryStream;
using leafloom::TRLEEncoder;

struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// A page as the conversion draws it: white (215) with lines of 12 x 12 glyphs in blue (5),
// each glyph a few random horizontal and vertical strokes.
Frame CjkPage() {
  Frame f{144, 176, std::vector<std::uint8_t>(144 * 176, 215)};
  std::mt19937 random(936);
  for (int line = 0; line * 14 + 13 < f.height; ++line) {
    const int top = line * 14 + 1;
    for (int glyph = 0; glyph * 12 + 12 <= f.width; ++glyph) {
      const int left = glyph * 12;
      const int strokes = 3 + static_cast<int>(random() % 5);
      for (int s = 0; s < strokes; ++s) {
        const bool across = random() % 2 == 0;
        const int at = 1 + static_cast<int>(random() % 10);
        const int from = 1 + static_cast<int>(random() % 5);
        const int to = from + 3 + static_cast<int>(random() % 6);
        for (int k = from; k < std::min(to, 11); ++k) {
          const int x = left + (across ? k : at), y = top + (across ? at : k);
          f.pixels[static_cast<std::size_t>(y * f.width + x)] = 5;
        }
      }
    }
  }
  return f;
}

Frame Noise() {
  Frame f{512, 512, std::vector<std::uint8_t>(512 * 512)};
  std::mt19937 random(512);
  for (auto& p : f.pixels) p = static_cast<std::uint8_t>(random());
  return f;
}

Frame Gradient() {
  Frame f{512, 512, std::vector<std::uint8_t>(512 * 512)};
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) f.pixels[static_cast<std::size_t>(y * f.width + x)] = static_cast<std::uint8_t>((x + y) / 4);
  return f;
}

const Frame& Input(int which) {
  static const Frame frames[] = {CjkPage(), Noise(), Gradient()};
  return frames[which];
}

const char* const kInputNames[] = {"CjkPage", "Noise512", "Gradient512"};

void SetRate(benchmark::State& state, const Frame& f, std::size_t bytes) {
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(f.width) * f.height * static_cast<double>(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(bytes);
}

template <class Encoder>
void BM_Ours(benchmark::State& state) {
  const Frame& f = Input(static_cast<int>(state.range(0)));
  TMemoryStream out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.Clear();
    Encoder encoder;
    encoder.CompressFrame(out, 8, f.width, f.height, false, f.pixels.data(), 256);
    bytes = out.Bytes().size();
    benchmark::DoNotOptimize(out.Bytes().data());
  }
  SetRate(state, f, bytes);
}

int WriteToVector(GifFileType* gif, const GifByteType* data, int count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + count);
  return count;
}

void BM_Giflib(benchmark::State& state) {
  const Frame& f = Input(static_cast<int>(state.range(0)));
  std::vector<GifColorType> colors(256);
  for (int i = 0; i < 256; ++i)
    colors[static_cast<std::size_t>(i)] = GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)};
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  std::vector<std::uint8_t> out;
  std::vector<GifPixelType> line(static_cast<std::size_t>(f.width));
  for (auto _ : state) {
    out.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
    if (gif == nullptr || EGifPutScreenDesc(gif, f.width, f.height, 8, 0, map) != GIF_OK ||
        EGifPutImageDesc(gif, 0, 0, f.width, f.height, false, nullptr) != GIF_OK) {
      state.SkipWithError("giflib refused the frame");
      break;
    }
    for (int y = 0; y < f.height; ++y) {
      // EGifPutLine takes a mutable row; copy it so that the input stays shared.
      std::copy_n(f.pixels.data() + static_cast<std::ptrdiff_t>(y) * f.width, f.width, line.data());
      EGifPutLine(gif, line.data(), f.width);
    }
    EGifCloseFile(gif, &error);
    benchmark::DoNotOptimize(out.data());
  }
  GifFreeMapObject(map);
  SetRate(state, f, out.size());
}

BENCHMARK(BM_Ours<TLZWEncoder>)->Name("Ours_LZW")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours<TRLEEncoder>)->Name("Ours_RLE")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Giflib)->Name("Giflib")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Keeps the rate of every run so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Single runs, or the mean when repetitions are asked for.
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (run.error_occurred || !(single || mean)) continue;
      const auto it = run.counters.find("MP/s");
      if (it != run.counters.end()) rates[run.run_name.str()] = it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMegapixels per second, ours / giflib:\n");
  for (int i = 0; i < 3; ++i) {
    const std::string suffix = std::to_string(i);
    const auto giflib = reporter.rates.find(std::string("Giflib/").append(suffix));
    if (giflib == reporter.rates.end()) continue;
    for (const char* ours : {"Ours_LZW", "Ours_RLE"}) {
      const auto it = reporter.rates.find(std::string(ours).append("/").append(suffix));
      if (it == reporter.rates.end()) continue;
      std::printf("  %-12s %-9s %8.1f vs %8.1f  ratio %.2f\n", kInputNames[i], ours + 5, it->second, giflib->second,
                  it->second / giflib->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}

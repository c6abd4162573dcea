// Whole conversions: the sample book, and a generated book of about 5 MB of GBK text.
// Reports pages per second and the process's peak resident size (getrusage).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>
#include <sys/resource.h>

#include "conversion/ConversionRun.h"
#include "conversion/PageRaster.h"
#include "conversion/TextLayout.h"
#include "platform/FileSystem.h"

namespace leafloom {
namespace {

// A deterministic book: paragraphs of GB2312 characters with some ASCII and punctuation.
std::string GenerateBook(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 1024);
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  while (text.size() < bytes) {
    const std::uint32_t length = 20 + next() % 380;
    text += "\xA1\xA1\xA1\xA1";  // two ideographic spaces
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint32_t r = next() % 100;
      if (r < 4) {
        text += "\xA3\xAC";  // full-width comma
      } else if (r < 6) {
        text += static_cast<char>('a' + next() % 26);
      } else {
        text += static_cast<char>(0xB0 + next() % 0x28);  // level-1 hanzi rows B0-D7
        text += static_cast<char>(0xA1 + next() % 0x5E);
      }
    }
    text += "\xA1\xA3\r\n";  // full stop
  }
  return text;
}

struct Folder {
  std::string Path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "leafloom-bench-XXXXXX").string();
    Path = mkdtemp(pattern.data());
  }
  ~Folder() { std::filesystem::remove_all(Path); }
};

class BenchHost : public IConversionHost {
 public:
  std::string Book;
  std::int32_t Volume = 0;
  std::int64_t Pages = 0;
  std::int64_t Bytes = 0;
  std::vector<std::string> ChooseFiles() override { return {Book}; }
  void ProcessPendingEvents() override {}
  std::int32_t PagesPerVolume() override { return Volume; }
  void PreviewChanged(const TBitmap&) override {}
  void ShowPreview() override {}
  void RunCompleted() override {}
  void PageAdded(std::int64_t pages) override { Pages = pages; }
  void FileWritten(const std::string&, std::int32_t, std::int64_t bytes) override { Bytes += bytes; }
};

double PeakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Convert(benchmark::State& state, const std::string& text, std::int32_t volume) {
  Folder folder;
  const std::string book = folder.Path + "/book.txt";
  std::ofstream(book, std::ios::binary) << text;
  BenchHost host;
  host.Book = book;
  host.Volume = volume;
  for (auto _ : state) {
    host.Pages = 0;
    host.Bytes = 0;
    RunConversion(host, ConversionSettings{}, TFont{});
  }
  state.counters["pages"] = static_cast<double>(host.Pages);
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(host.Pages) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["gif_MB"] = static_cast<double>(host.Bytes) / 1e6;
  state.counters["book_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["peak_rss_MB"] = PeakRssMegabytes();
}

void BM_ConvertSample(benchmark::State& state) {
  Convert(state, ReadWholeFile(LEAFLOOM_SAMPLE_BOOK), 0);
}

void BM_ConvertGeneratedBook(benchmark::State& state) {
  Convert(state, GenerateBook(5'000'000), static_cast<std::int32_t>(state.range(0)));
}

// Text layout and page drawing alone, without the GIF side.
void BM_LayOutAndDrawGeneratedBook(benchmark::State& state) {
  const std::string text = GenerateBook(5'000'000);
  PageRaster raster(144, 176, TFont{});
  const TextMetrics metrics = raster.Measure();
  std::int64_t pages = 0;
  for (auto _ : state) {
    pages = 0;
    const auto display = LayOutDisplayLines(SplitLines(text), metrics, [] {});
    PaginateDisplayLines(
        display, LinesPerPage(metrics.Height, metrics.LineHeight),
        [&](const std::string& page, std::int64_t, bool) {
          raster.ClearPage();
          raster.DrawPageText(page);
          ++pages;
        },
        [] {});
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["pages_per_s"] = benchmark::Counter(
      static_cast<double>(pages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MB"] = PeakRssMegabytes();
}

BENCHMARK(BM_ConvertSample)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LayOutAndDrawGeneratedBook)->Unit(benchmark::kSecond)->Iterations(1);
// 0: one GIF holding every page; 100: volumes of 100 pages.
BENCHMARK(BM_ConvertGeneratedBook)->Arg(0)->Arg(100)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace leafloom

BENCHMARK_MAIN();

// Whole conversions of generated GBK books of about 1.5 MB and 6 MB, each run in a child
// process so that its peak resident size is its own: pages per second of wall time and of CPU
// time, and peak RSS (getrusage of the child). Runs: every core, one worker, and for the
// smaller book the whole-document path (every frame held until the file is written) as the
// peer. Two books of about 50 MB, one without a line break and one of ordinary lines, are
// converted at default settings: their peak RSS shows whether memory follows the book's length.
// Also the drawing and reduction of the pages alone, to show their share.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/GeneratedBook.h"
#include "colour/Reduction.h"
#include "conversion/ConversionRun.h"
#include "conversion/GlyphCells.h"
#include "conversion/PageRaster.h"
#include "conversion/TextLayout.h"
#include "platform/Canvas.h"
#include "tests/support/RecordingHost.h"

namespace leafloom {
namespace {

struct Folder {
  std::string Path;
  Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "leafloom-bench-XXXXXX").string();
    Path = mkdtemp(pattern.data());
  }
  ~Folder() { std::filesystem::remove_all(Path); }
};

const Folder& Books() {
  static const Folder folder;
  return folder;
}

struct BookKind {
  std::size_t Bytes;
  bool LineBreaks;
  const char* Name;
};
const BookKind kBooks[] = {{1'500'000, true, "1.5 MB"},
                           {6'000'000, true, "6 MB"},
                           {50'000'000, false, "50 MB, one line"},
                           {50'000'000, true, "50 MB, lines"}};
constexpr std::int64_t kBookCount = sizeof kBooks / sizeof kBooks[0];

std::string BookPath(std::int64_t which) {
  return Books().Path + "/book" + std::to_string(which) + ".txt";
}

// The books are made in a child process: the conversions are forked from this one, and what it
// has held would count in their resident size.
bool WriteBooks() {
  Books();  // the folder is made here, where it is removed at the end
  const pid_t child = ::fork();
  if (child == 0) {
    for (std::int64_t which = 0; which < kBookCount; ++which)
      std::ofstream(BookPath(which), std::ios::binary)
          << bench::GenerateBook(kBooks[which].Bytes, kBooks[which].LineBreaks);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum Mode { AllCores = 0, OneWorker = 1, WholeDocument = 2, CompactPalette = 3, Defaults = 4 };
const char* const kModeNames[] = {"every core", "one worker", "whole document", "compact, 1 worker",
                                  "default settings"};

struct Figures {
  double Pages = 0, Wall = 0, Cpu = 0, PeakMiB = 0;
};
std::map<std::pair<std::int64_t, std::int64_t>, Figures> results;

void BM_Convert(benchmark::State& state) {
  const std::int64_t book = state.range(0), mode = state.range(1);
  const std::string path = BookPath(book);
  Figures figures;
  for (auto _ : state) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipeEnds[0]);
      testsupport::RecordingHost host;
      host.Files = {path};
      host.WantPreviews = false;
      ConversionSettings settings;
      if (mode != Defaults) settings.Workers = mode == AllCores ? 0 : 1;
      if (mode == CompactPalette) settings.Palette = PaletteChoice::Compact;
      const FrameSinkFactory sink =
          [mode](const ConversionSettings& s) -> std::unique_ptr<IFrameSink> {
        if (mode == WholeDocument)
          return std::make_unique<DocumentFrameSink>(s.Document, SecondsPerPage(s));
        return StandardFrameSink(s);
      };
      int status = 0;
      try {
        RunConversion(host, settings, TFont{}, {path}, sink);
      } catch (...) {
        status = 1;
      }
      if (!host.Failures.empty()) status = 1;
      const ssize_t written = ::write(pipeEnds[1], &host.Pages, sizeof host.Pages);
      ::_exit(written == sizeof host.Pages ? status : 1);
    }
    ::close(pipeEnds[1]);
    std::int64_t pages = 0;
    const bool read = ::read(pipeEnds[0], &pages, sizeof pages) == sizeof pages;
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove(path + ".gif");
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the conversion failed");
      break;
    }
    state.SetIterationTime(wall);
    figures.Pages = static_cast<double>(pages);
    figures.Wall = wall;
    figures.Cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    figures.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
  results[{book, mode}] = figures;
  state.counters["pages"] = figures.Pages;
  state.counters["pages/s"] = figures.Pages / figures.Wall;
  state.counters["pages/cpu_s"] = figures.Pages / figures.Cpu;
  state.counters["cpu_s"] = figures.Cpu;
  state.counters["peak_MiB"] = figures.PeakMiB;
}

// Pages of the smaller book drawn and reduced to web cube indices, with nothing encoded.
double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The pages of the smaller book, laid out once, then drawn and reduced to web-cube indices with
// nothing encoded: range 0 draws each page in true colour and maps it (the general path), range 1
// as the conversion does at default settings (glyph cells, and the general path for any page
// they refuse).
void BM_DrawAndReduce(benchmark::State& state) {
  const bool cells = state.range(0) == 1;
  PageRaster raster(144, 176, TFont{});
  const TextMetrics metrics = raster.Measure();
  std::vector<std::string> texts;
  LayOutAndPaginate(
      bench::GenerateBook(kBooks[0].Bytes), metrics,
      LinesPerPage(metrics.Height, metrics.LineHeight),
      [&](const std::string& page, std::int64_t, bool) { texts.push_back(page); }, [] {});
  GlyphCells glyphCells(TFont{}, raster.Canvas().BrushColor(), MapRowToWebCube);
  std::vector<std::uint8_t> indices(144 * 176);
  std::int64_t refused = 0;
  double cpu = 0;
  for (auto _ : state) {
    refused = 0;
    const double start = ThreadCpuSeconds();
    for (const std::string& page : texts) {
      if (cells && glyphCells.DrawPage(page, indices.data(), 144, 176)) continue;
      refused += cells ? 1 : 0;
      raster.ClearPage();
      raster.DrawPageText(page);
      for (int y = 0; y < 176; ++y)
        MapRowToWebCube(raster.Bitmap().ScanLine(y), 4, &indices[y * 144], 144);
    }
    benchmark::DoNotOptimize(indices.data());
    cpu += ThreadCpuSeconds() - start;
  }
  const double pages = static_cast<double>(texts.size()) * static_cast<double>(state.iterations());
  state.counters["pages"] = static_cast<double>(texts.size());
  state.counters["refused"] = static_cast<double>(refused);
  state.counters["pages/cpu_s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  state.counters["us_per_page"] = cpu * 1e6 / pages;
}

BENCHMARK(BM_Convert)
    ->ArgNames({"book", "mode"})
    ->Args({0, AllCores})
    ->Args({0, OneWorker})
    ->Args({0, WholeDocument})
    ->Args({0, CompactPalette})
    ->Args({1, AllCores})
    ->Args({1, OneWorker})
    ->Args({2, Defaults})
    ->Args({3, Defaults})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_DrawAndReduce)
    ->ArgName("cells")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What a second core can give on this machine in this run: a fixed amount of plain arithmetic in
// small shares, taken by one thread and then by two from a common counter (as pages go to the
// workers), wall time against wall time. On a virtual machine whose cores run at different speeds,
// or whose second core is shared, this is below 2, and no conversion can do better.
std::vector<double> ceilings;

double SpinShares(int threads) {
  constexpr std::int64_t kShares = 4000;
  constexpr std::uint64_t kStepsPerShare = 100'000;
  std::atomic<std::int64_t> next{0};
  std::atomic<std::uint64_t> sink{0};
  const auto work = [&] {
    // Eight independent chains, kept in registers and not vectorised, so that the core's
    // throughput is measured, not the latency of one chain.
    std::uint64_t a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8;
    while (next.fetch_add(1) < kShares) {
      for (std::uint64_t i = 0; i < kStepsPerShare; ++i) {
        a += i;
        b ^= a;
        c += b >> 1;
        d ^= c;
        e += i << 1;
        f ^= e;
        g += f >> 2;
        h ^= g;
        asm volatile("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f), "+r"(g), "+r"(h));
      }
    }
    sink += a ^ b ^ c ^ d ^ e ^ f ^ g ^ h;
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> helpers;
  for (int i = 1; i < threads; ++i) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  benchmark::DoNotOptimize(sink.load());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest a single thread does the work: on each core in turn, as the cores of a virtual
// machine may differ, and a single busy thread may be faster than either of two busy ones.
double BestSingleThread() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return SpinShares(1);
  double best = 1e9;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0) continue;
    best = std::min(best, SpinShares(1));
  }
  ::sched_setaffinity(0, sizeof allowed, &allowed);
  return best;
}

void BM_TwoThreadCeiling(benchmark::State& state) {
  SpinShares(2);  // the cores wake up
  for (auto _ : state) {
    const double one = BestSingleThread();
    const double two = SpinShares(2);
    ceilings.push_back(one / two);
    state.SetIterationTime(one + two);
    state.counters["two_threads_speedup"] = one / two;
  }
}
BENCHMARK(BM_TwoThreadCeiling)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);

// The sample book's file with the default and the compact palette: bytes, and CPU seconds for
// 20 conversions of it on one worker.
struct SampleFigures {
  std::int64_t Bytes = 0;
  double Cpu = 0;
};
std::map<int, SampleFigures> sample;

void BM_SampleBookPalette(benchmark::State& state) {
  const bool compact = state.range(0) != 0;
  const std::string dir = std::filesystem::temp_directory_path() / "leafloom-bench-sample";
  std::filesystem::create_directories(dir);
  const std::string book = dir + "/classics.txt";
  std::filesystem::copy_file(LEAFLOOM_SAMPLE_BOOK, book,
                             std::filesystem::copy_options::overwrite_existing);
  ConversionSettings settings;
  settings.Palette = compact ? PaletteChoice::Compact : PaletteChoice::Standard;
  SampleFigures figures;
  for (auto _ : state) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    for (int i = 0; i < 20; ++i) {
      testsupport::RecordingHost host;
      host.WantPreviews = false;
      RunConversion(host, settings, TFont{}, {book});
      if (!host.Failures.empty()) state.SkipWithError(host.Failures[0].Message.c_str());
    }
    ::getrusage(RUSAGE_SELF, &after);
    auto seconds = [](const rusage& u) {
      return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    figures.Cpu = seconds(after) - seconds(before);
    figures.Bytes = static_cast<std::int64_t>(std::filesystem::file_size(book + ".gif"));
  }
  sample[compact ? 1 : 0] = figures;
  state.counters["bytes"] = static_cast<double>(figures.Bytes);
  state.counters["cpu_s"] = figures.Cpu;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SampleBookPalette)
    ->ArgName("compact")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace leafloom

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!leafloom::WriteBooks()) {
    std::fprintf(stderr, "could not write the books\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  using leafloom::results;
  std::printf("\nWhole conversions (%u cores):\n", std::thread::hardware_concurrency());
  std::printf("  %-15s %-17s %7s %8s %7s %9s %11s %9s\n", "book", "run", "pages", "wall s", "cpu s",
              "pages/s", "pages/cpu s", "peak MiB");
  for (const auto& [key, f] : results) {
    if (f.Pages == 0) continue;
    std::printf("  %-15s %-17s %7.0f %8.2f %7.2f %9.0f %11.0f %9.1f\n",
                leafloom::kBooks[key.first].Name, leafloom::kModeNames[key.second], f.Pages, f.Wall,
                f.Cpu, f.Pages / f.Wall, f.Pages / f.Cpu, f.PeakMiB);
  }
  const auto whole = results.find({0, leafloom::WholeDocument});
  const auto all = results.find({0, leafloom::AllCores});
  if (whole != results.end() && all != results.end() && whole->second.Pages > 0 &&
      all->second.Pages > 0)
    std::printf(
        "  1.5 MB book, every core / whole document: %.2fx pages per second, %.2fx peak RSS\n",
        (all->second.Pages / all->second.Wall) / (whole->second.Pages / whole->second.Wall),
        all->second.PeakMiB / whole->second.PeakMiB);
  const auto one = results.find({0, leafloom::OneWorker});
  if (one != results.end() && all != results.end() && one->second.Pages > 0 &&
      all->second.Pages > 0)
    std::printf("  1.5 MB book, every core / one worker: %.2fx pages per second\n",
                (all->second.Pages / all->second.Wall) / (one->second.Pages / one->second.Wall));
  if (!leafloom::ceilings.empty()) {
    std::printf("  plain arithmetic in shares, two threads / one:");
    for (const double c : leafloom::ceilings) std::printf(" %.2fx", c);
    std::printf(" (against the faster core alone: what a second core gives here)\n");
  }
  using leafloom::sample;
  if (sample.count(0) != 0 && sample.count(1) != 0 && sample[0].Bytes > 0)
    std::printf(
        "  sample book, compact palette / default: %.1f %% of the bytes (%lld of %lld), %.2fx the "
        "CPU time\n",
        100.0 * static_cast<double>(sample[1].Bytes) / static_cast<double>(sample[0].Bytes),
        static_cast<long long>(sample[1].Bytes), static_cast<long long>(sample[0].Bytes),
        sample[1].Cpu / sample[0].Cpu);
  benchmark::Shutdown();
  return 0;
}

// Reading whole books. The generated book of about 1.5 MB (11 033 pages, the smaller book of
// conversion_bench) is converted once at default settings by leafloom-cli into a temporary
// folder; then, in rounds, its file is read three ways, one after the other:
//   - `leafloom-cli --info FILE` in a child process, its output to /dev/null: the child's CPU
//     time (user + system), its wall time and its peak resident size;
//   - giflib, `DGifOpenFileName` + `DGifSlurp` (every frame into an image it allocates), in a
//     forked child: CPU time and peak resident size;
//   - our `FrameWalker` over a `TFileStream`, every frame composited, in this process: its CPU
//     time (the file is in the page cache by then, as it is for the others).
// Pages per CPU second for each, and the two of ours against giflib in the same round. The
// first-minute load average is taken with every figure, since the machine may be shared.
//
// With --huge (or LEAFLOOM_READ_HUGE=1) a book of about 53.6 MB of lines is generated and
// converted into one GIF of 394 204 pages and about 1 GB (1.1 GB of disk is needed while it
// runs, a minute or two), which `leafloom-cli --info` and the walker (in a forked child, so
// that its resident size is its own) then read through: pages, bytes, wall and CPU time, peak
// resident size. The files are removed afterwards.
//
// The leafloom-cli run is, in this order: --cli=PATH, the LEAFLOOM_CLI environment variable, or
// the one built in the same tree (its path is compiled in, as the tests have it). Other flags:
// --rounds=N (default 4), --huge-bytes=N (the huge book's size).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/GeneratedBook.h"
#include "gif/screen/FrameWalker.h"
#include "platform/Stream.h"

namespace leafloom {
namespace {

struct Folder {
  std::string Path;
  Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "leafloom-read-bench-XXXXXX").string();
    Path = mkdtemp(pattern.data());
  }
  ~Folder() { std::filesystem::remove_all(Path); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

std::string cli = LEAFLOOM_CLI_PATH;
int rounds = 4;
bool huge = false;
// Lines of the generated book, about 136 bytes a page at the defaults: 394 204 pages.
std::size_t hugeBytes = 53'601'700;

struct Figures {
  std::string What;
  int Round = 0;
  double Pages = 0, Bytes = 0, Wall = 0, Cpu = 0, PeakMiB = 0, Load = 0;
  bool HasPeak = false;
};
std::vector<Figures> results;

double LoadAverage() {
  double load[3] = {0, 0, 0};
  return ::getloadavg(load, 3) >= 1 ? load[0] : -1;
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

struct Child {
  bool Ok = false;
  std::int64_t Pages = 0;  // what a forked child reported
  double Wall = 0, Cpu = 0, PeakMiB = 0;
};

Child Reaped(pid_t pid, std::chrono::steady_clock::time_point start) {
  Child child;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return child;
  child.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  child.Cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  child.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  child.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return child;
}

// Runs the program with these arguments, its standard output into `out` (its error stays ours).
Child RunProgram(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(126);
    ::close(fd);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) return {};
  return Reaped(pid, start);
}

// Runs `work` in a forked child; it returns the pages it read, or -1 when it failed.
Child RunForked(const std::function<std::int64_t()>& work) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    std::int64_t pages = -1;
    try {
      pages = work();
    } catch (...) {
    }
    const bool told = ::write(ends[1], &pages, sizeof pages) == sizeof pages;
    ::_exit(told && pages >= 0 ? 0 : 1);
  }
  ::close(ends[1]);
  std::int64_t pages = -1;
  const bool heard = pid > 0 && ::read(ends[0], &pages, sizeof pages) == sizeof pages;
  ::close(ends[0]);
  if (pid < 0) return {};
  Child child = Reaped(pid, start);
  child.Ok = child.Ok && heard && pages >= 0;
  child.Pages = pages;
  return child;
}

std::int64_t SlurpWithGiflib(const std::string& path) {
  int error = 0;
  GifFileType* file = DGifOpenFileName(path.c_str(), &error);
  if (file == nullptr) return -1;
  const bool read = DGifSlurp(file) == GIF_OK;
  const std::int64_t pages = read ? file->ImageCount : -1;
  if (read && pages > 0) benchmark::DoNotOptimize(file->SavedImages[pages - 1].RasterBits);
  DGifCloseFile(file, &error);
  return pages;
}

// Every frame drawn onto the screen; -1 unless every frame's data is whole and the trailer ends
// the file.
std::int64_t WalkFrames(const std::string& path) {
  TFileStream file(path, TFileStream::Mode::OpenRead);
  FrameWalker walker(file);
  std::int64_t pages = 0;
  while (walker.Next()) {
    if (walker.Frame().Status != LZWStatus::Complete) return -1;
    benchmark::DoNotOptimize(walker.Pixels().data());
    ++pages;
  }
  return walker.Trailer() ? pages : -1;
}

double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A book of generated lines, written by a child so that this process does not hold its text.
bool WriteBook(const std::string& path, std::size_t bytes) {
  return RunForked([&] {
           std::ofstream out(path, std::ios::binary);
           out << bench::GenerateBook(bytes);
           out.close();
           return out ? std::int64_t{0} : std::int64_t{-1};
         })
      .Ok;
}

struct Converted {
  std::string Gif;
  std::int64_t Pages = 0, Bytes = 0;
  Child Run;
};

// leafloom-cli at default settings; the written file and its page count from the line it prints
// ("PATH: N frames, B bytes").
bool Convert(const std::string& book, const std::string& folder, Converted& converted) {
  const std::string said = folder + "/convert.out";
  converted.Run = RunProgram({cli, "-q", book}, said);
  const std::string line = ReadText(said);
  const std::size_t frames = line.find(" frames, ");
  const std::size_t colon = frames == std::string::npos ? frames : line.rfind(": ", frames);
  if (!converted.Run.Ok || colon == std::string::npos) {
    std::fprintf(stderr, "leafloom-cli did not convert %s: %s\n", book.c_str(), line.c_str());
    return false;
  }
  converted.Gif = line.substr(0, colon);
  converted.Pages = std::stoll(line.substr(colon + 2));
  converted.Bytes = static_cast<std::int64_t>(std::filesystem::file_size(converted.Gif));
  return true;
}

// --info must read every frame of our file and find nothing to warn about, or its timing means
// nothing.
bool InfoReadsEveryFrame(const Converted& converted, const std::string& folder) {
  const std::string said = folder + "/info.out";
  const Child run = RunProgram({cli, "--info", converted.Gif}, said);
  std::istringstream lines(ReadText(said));
  std::int64_t frames = 0, others = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("frame ", 0) == 0 && line.find(": at ") != std::string::npos)
      ++frames;
    else if (line.rfind(converted.Gif + ": GIF", 0) != 0)
      ++others;
  }
  if (!run.Ok || frames != converted.Pages || others != 0) {
    std::fprintf(stderr, "leafloom-cli --info read %lld of %lld frames, %lld other lines\n",
                 static_cast<long long>(frames), static_cast<long long>(converted.Pages),
                 static_cast<long long>(others));
    return false;
  }
  return true;
}

void Record(benchmark::State& state, Figures figures) {
  state.SetIterationTime(figures.Wall);
  state.counters["pages"] = figures.Pages;
  state.counters["pages/cpu_s"] = figures.Pages / figures.Cpu;
  state.counters["cpu_s"] = figures.Cpu;
  if (figures.HasPeak) state.counters["peak_MiB"] = figures.PeakMiB;
  state.counters["load"] = figures.Load;
  results.push_back(std::move(figures));
}

Figures FromChild(const char* what, int round, const Child& child, std::int64_t pages,
                  double load) {
  Figures figures;
  figures.What = what;
  figures.Round = round;
  figures.Pages = static_cast<double>(pages);
  figures.Wall = child.Wall;
  figures.Cpu = child.Cpu;
  figures.PeakMiB = child.PeakMiB;
  figures.HasPeak = true;
  figures.Load = load;
  return figures;
}

void BM_Info(benchmark::State& state, const Converted* book, int round) {
  for (auto _ : state) {
    const double load = LoadAverage();
    const Child run = RunProgram({cli, "--info", book->Gif}, "/dev/null");
    if (!run.Ok) {
      state.SkipWithError("leafloom-cli --info failed");
      return;
    }
    Figures figures = FromChild("--info", round, run, book->Pages, load);
    figures.Bytes = static_cast<double>(book->Bytes);
    Record(state, figures);
  }
}

void BM_GiflibSlurp(benchmark::State& state, const Converted* book, int round) {
  for (auto _ : state) {
    const double load = LoadAverage();
    const Child run = RunForked([book] { return SlurpWithGiflib(book->Gif); });
    if (!run.Ok || run.Pages != book->Pages) {
      state.SkipWithError("giflib could not read the file");
      return;
    }
    Figures figures = FromChild("DGifSlurp", round, run, run.Pages, load);
    figures.Bytes = static_cast<double>(book->Bytes);
    Record(state, figures);
  }
}

void BM_Walker(benchmark::State& state, const Converted* book, int round) {
  for (auto _ : state) {
    Figures figures;
    figures.What = "FrameWalker";
    figures.Round = round;
    figures.Load = LoadAverage();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuSeconds();
    const std::int64_t pages = WalkFrames(book->Gif);
    figures.Cpu = ProcessCpuSeconds() - cpu;
    figures.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (pages != book->Pages) {
      state.SkipWithError("the walker did not read every frame");
      return;
    }
    figures.Pages = static_cast<double>(pages);
    figures.Bytes = static_cast<double>(book->Bytes);
    Record(state, figures);
  }
}

// The huge book: converted, read by --info and by the walker, then removed.
struct HugeRun {
  Folder Place;
  std::string Book;
  Converted Gif;
  bool Ok = false;
};

void BM_HugeConvert(benchmark::State& state, HugeRun* huge) {
  for (auto _ : state) {
    huge->Book = huge->Place.Path + "/huge.txt";
    const double load = LoadAverage();
    if (!WriteBook(huge->Book, hugeBytes) || !Convert(huge->Book, huge->Place.Path, huge->Gif)) {
      state.SkipWithError("the huge book was not converted");
      return;
    }
    std::filesystem::remove(huge->Book);  // only its GIF is read from here on
    huge->Ok = true;
    Figures figures = FromChild("huge: conversion", 0, huge->Gif.Run, huge->Gif.Pages, load);
    figures.Bytes = static_cast<double>(huge->Gif.Bytes);
    Record(state, figures);
    state.counters["bytes"] = figures.Bytes;
  }
}

void BM_HugeInfo(benchmark::State& state, HugeRun* huge) {
  for (auto _ : state) {
    if (!huge->Ok) {
      state.SkipWithError("no huge file");
      return;
    }
    const double load = LoadAverage();
    const Child run = RunProgram({cli, "--info", huge->Gif.Gif}, "/dev/null");
    if (!run.Ok) {
      state.SkipWithError("leafloom-cli --info failed");
      return;
    }
    Figures figures = FromChild("huge: --info", 0, run, huge->Gif.Pages, load);
    figures.Bytes = static_cast<double>(huge->Gif.Bytes);
    Record(state, figures);
  }
}

void BM_HugeWalker(benchmark::State& state, HugeRun* huge) {
  for (auto _ : state) {
    if (!huge->Ok) {
      state.SkipWithError("no huge file");
      return;
    }
    const double load = LoadAverage();
    const Child run = RunForked([huge] { return WalkFrames(huge->Gif.Gif); });
    std::filesystem::remove_all(huge->Place.Path);
    if (!run.Ok || run.Pages != huge->Gif.Pages) {
      state.SkipWithError("the walker did not read every frame");
      return;
    }
    Figures figures = FromChild("huge: FrameWalker", 0, run, run.Pages, load);
    figures.Bytes = static_cast<double>(huge->Gif.Bytes);
    Record(state, figures);
  }
}

bool TakeFlag(const std::string& arg) {
  const auto value = [&arg](const char* name) -> const char* {
    const std::size_t n = std::strlen(name);
    return arg.compare(0, n, name) == 0 ? arg.c_str() + n : nullptr;
  };
  if (const char* v = value("--cli=")) {
    cli = v;
  } else if (const char* v = value("--rounds=")) {
    rounds = std::max(1, std::atoi(v));
  } else if (const char* v = value("--huge-bytes=")) {
    hugeBytes = std::strtoull(v, nullptr, 10);
  } else if (arg == "--huge") {
    huge = true;
  } else {
    return false;
  }
  return true;
}

void PrintSummary() {
  std::printf("\nReading whole books (leafloom-cli: %s):\n", cli.c_str());
  std::printf("  %-18s %5s %7s %9s %8s %7s %11s %9s %6s\n", "run", "round", "pages", "MB", "wall s",
              "cpu s", "pages/cpu s", "peak MiB", "load");
  for (const Figures& f : results) {
    std::printf("  %-18s %5d %7.0f %9.1f %8.2f %7.2f %11.0f ", f.What.c_str(), f.Round, f.Pages,
                f.Bytes / 1e6, f.Wall, f.Cpu, f.Pages / f.Cpu);
    if (f.HasPeak)
      std::printf("%9.1f", f.PeakMiB);
    else
      std::printf("%9s", "-");
    std::printf(" %6.2f\n", f.Load);
  }
  std::printf("\nPages per CPU second against DGifSlurp's in the same round");
  std::printf(" (goals: --info above 1, the walker at least 3):\n");
  for (int round = 1; round <= rounds; ++round) {
    const auto find = [round](const char* what) -> const Figures* {
      for (const Figures& f : results)
        if (f.Round == round && f.What == what) return &f;
      return nullptr;
    };
    const Figures* slurp = find("DGifSlurp");
    if (slurp == nullptr) continue;
    const double base = slurp->Pages / slurp->Cpu;
    std::printf("  round %d:", round);
    for (const char* ours : {"--info", "FrameWalker"})
      if (const Figures* f = find(ours))
        std::printf("  %s %.2fx", ours, (f->Pages / f->Cpu) / base);
    std::printf("  (DGifSlurp %.0f pages/cpu s)\n", base);
  }
}

}  // namespace
}  // namespace leafloom

int main(int argc, char** argv) {
  using namespace leafloom;
  benchmark::Initialize(&argc, argv);
  if (const char* path = std::getenv("LEAFLOOM_CLI")) cli = path;
  if (const char* wanted = std::getenv("LEAFLOOM_READ_HUGE")) huge = std::strcmp(wanted, "0") != 0;
  for (int i = 1; i < argc; ++i) {
    if (!TakeFlag(argv[i])) {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }

  const Folder folder;
  const std::string book = folder.Path + "/book.txt";
  Converted converted;
  if (!WriteBook(book, 1'500'000) || !Convert(book, folder.Path, converted) ||
      !InfoReadsEveryFrame(converted, folder.Path))
    return 1;
  std::printf("%s: %lld pages, %lld bytes\n", converted.Gif.c_str(),
              static_cast<long long>(converted.Pages), static_cast<long long>(converted.Bytes));

  for (int round = 1; round <= rounds; ++round) {
    const std::string suffix = "/round:" + std::to_string(round);
    using Read = void (*)(benchmark::State&, const Converted*, int);
    const std::pair<std::string, Read> reads[] = {
        {"Info", BM_Info}, {"GiflibSlurp", BM_GiflibSlurp}, {"Walker", BM_Walker}};
    for (const auto& [name, run] : reads)
      benchmark::RegisterBenchmark((name + suffix).c_str(), run, &converted, round)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  }
  std::optional<HugeRun> hugeRun;
  if (huge) {
    hugeRun.emplace();
    using Step = void (*)(benchmark::State&, HugeRun*);
    const std::pair<const char*, Step> steps[] = {
        {"HugeConvert", BM_HugeConvert}, {"HugeInfo", BM_HugeInfo}, {"HugeWalker", BM_HugeWalker}};
    for (const auto& [name, run] : steps)
      benchmark::RegisterBenchmark(name, run, &*hugeRun)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kSecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  benchmark::Shutdown();
  return 0;
}

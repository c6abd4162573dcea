// leafloom-cli: converts text books into GIF e-books from the command line, writing exactly what
// the window writes for the same settings; with --info it describes GIF files instead.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "cli/CliOptions.h"
#include "cli/GifInfo.h"
#include "cli/Signals.h"
#include "conversion/ConversionRun.h"
#include "platform/Bitmap.h"

namespace leafloom::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Progress on standard error, the written files on standard output, each failing book as one
// line on standard error.
class CliHost : public IConversionHost {
 public:
  explicit CliHost(bool progress) : progress_(progress) {}

  bool AnyFailed() const { return failed_; }
  void EndProgress() {
    if (progress_ && shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

  std::vector<std::string> ChooseFiles() override { return {}; }
  void ProcessPendingEvents() override {}
  std::int32_t PagesPerVolume() override { return perVolume_; }
  void PreviewChanged(const TBitmap&) override {}
  bool WantsPreviews() override { return false; }
  void ShowPreview() override {}
  void RunCompleted() override {}

  void SetPagesPerVolume(std::int32_t pages) { perVolume_ = pages; }

  void BookStarted(const std::string& book) override {
    book_ = book;
    pages_ = 0;
    started_ = Clock::now();
    lastShown_ = started_;
  }

  void PageAdded(std::int64_t pages) override {
    pages_ = pages;
    if (!progress_) return;
    const Clock::time_point now = Clock::now();
    if (now - lastShown_ < std::chrono::milliseconds(100)) return;
    lastShown_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    std::fprintf(stderr, "\r\033[K%s: %lld pages, %.0f pages/s", book_.c_str(),
                 static_cast<long long>(pages_), seconds > 0 ? pages_ / seconds : 0.0);
    std::fflush(stderr);
    shown_ = true;
  }

  void FileWritten(const std::string& path, std::int32_t frames, std::int64_t bytes) override {
    EndProgress();
    std::printf("%s: %d frames, %lld bytes\n", path.c_str(), frames, static_cast<long long>(bytes));
    std::fflush(stdout);
  }

  void Warning(const std::string& text) override {
    EndProgress();
    std::fprintf(stderr, "%s\n", text.c_str());
  }

  void BookFailed(const std::string& book, const std::exception& error) override {
    EndProgress();
    failed_ = true;
    std::fprintf(stderr, "%s: %s\n", book.c_str(), error.what());
  }

 private:
  const bool progress_;
  std::int32_t perVolume_ = 0;
  std::string book_;
  bool shown_ = false;
  bool failed_ = false;
  std::int64_t pages_ = 0;
  Clock::time_point started_;
  Clock::time_point lastShown_;
};

int Run(int argc, char** argv) {
  InstallInterruptHandlers();
  CLI::App app("Turns plain-text books into looping animated GIF e-books, one page per frame.",
               "leafloom-cli");
  app.set_version_flag("--version", std::string("leafloom-cli ") + LEAFLOOM_VERSION);
  app.get_formatter()->column_width(30);
  CliOptions options;
  AddOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion&) {
    std::printf("leafloom-cli %s\n", LEAFLOOM_VERSION);
    return 0;
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }
  FinishOptions(options);

  if (options.Info) {
    // Every file is described, even after one that fails.
    bool intact = true;
    for (const std::string& file : options.Books)
      intact = WriteGifInfo(file, std::cout, std::cerr) && intact;
    std::cout.flush();
    return intact ? 0 : 1;
  }

  CliHost host(!options.Quiet && isatty(STDERR_FILENO));
  host.SetPagesPerVolume(options.Settings.PagesPerVolume);
  try {
    RunConversion(host, options.Settings, options.Font, options.Books);
  } catch (const std::exception& e) {
    // Raised before any book (the page raster or the font): no book can succeed.
    host.EndProgress();
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  host.EndProgress();
  return host.AnyFailed() ? 1 : 0;
}

}  // namespace
}  // namespace leafloom::cli

int main(int argc, char** argv) { return leafloom::cli::Run(argc, argv); }

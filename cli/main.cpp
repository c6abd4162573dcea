// leafloom-cli: converts text books into GIF e-books from the command line, writing exactly what
// the window writes for the same settings; with --info it describes GIF files instead.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "cli/BookPlan.h"
#include "cli/CliOptions.h"
#include "cli/GifInfo.h"
#include "cli/OptimizeGif.h"
#include "cli/Signals.h"
#include "cli/StandardOutput.h"
#include "conversion/ConversionRun.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"

namespace leafloom::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Progress on standard error, the written files on standard output, each failing book as one
// line on standard error.
class CliHost : public IConversionHost {
 public:
  CliHost(bool progress, BookPlan plan) : progress_(progress), plan_(std::move(plan)) {}

  /// The books in the order the run converts them.
  std::vector<std::string> Books() const {
    std::vector<std::string> books;
    for (const PlannedBook& book : plan_.Books) books.push_back(book.Book);
    return books;
  }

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

  BookPlaces PlaceBook(const std::string& path) override {
    madeFolders_.clear();
    // The run converts the books in the order it was given them.
    if (placed_ >= plan_.Books.size() || plan_.Books[placed_].Book != path)
      throw Exception("no place planned for this book");
    BookPlaces places = plan_.Books[placed_++].Places;
    if (plan_.Beside) RequireRegularFile(path);
    if (!places.File.empty()) {
      // Two books of one run never share a file, as they never share a volume folder.
      const auto owner = written_.find(places.File);
      if (owner != written_.end() && owner->second != path)
        throw Exception("File \"" + places.File + "\" already holds the GIF of \"" + owner->second +
                        "\" in this run");
      MakeFolders(std::filesystem::path(places.File).parent_path().string());
    }
    if (!places.VolumeFolder.empty())
      MakeFolders(std::filesystem::path(places.VolumeFolder).parent_path().string());
    if (plan_.ToStandardOutput) places.File = standardOutput_.Start();
    return places;
  }

  void FileWritten(const std::string& path, std::int32_t frames, std::int64_t bytes) override {
    EndProgress();
    if (standardOutput_.Holds(path)) {
      standardOutput_.Send();
      // Standard output holds the GIF: the line goes to standard error.
      std::fprintf(stderr, "%s: %d frames, %lld bytes\n", kStandardStream, frames,
                   static_cast<long long>(bytes));
      return;
    }
    written_[path] = book_;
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
    standardOutput_.Discard();
    // Folders made for this book and left empty go with it.
    for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder)
      ::rmdir(folder->c_str());
    madeFolders_.clear();
  }

  /// A "path: message" line that belongs to no book converted (a folder that cannot be read).
  void Failed(const std::string& line) {
    failed_ = true;
    std::fprintf(stderr, "%s\n", line.c_str());
  }

 private:
  // Nothing is written beside a pipe or a device: its folder is rarely the user's (/dev, /proc)
  // and the name says nothing of the book. A name of standard input is standard input, whatever
  // it was redirected from.
  static void RequireRegularFile(const std::string& path) {
    if (path == kStandardStream || NamesStandardInput(path))
      throw Exception("standard input has no folder for its GIF; name where it goes with -o PATH");
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
      throw Exception(
          "not a regular file (a pipe or a device), so its GIF cannot go beside it; name where "
          "it goes with -o PATH");
    if (InSystemFolder(path))
      throw Exception(
          "in /dev or /proc, which hold devices and processes, so its GIF cannot go beside it; "
          "name where it goes with -o PATH");
  }

  void MakeFolders(const std::string& folder) {
    if (folder.empty() || FolderExists(folder)) return;
    const std::string parent = std::filesystem::path(folder).parent_path().string();
    if (parent != folder) MakeFolders(parent);
    if (::mkdir(folder.c_str(), 0777) != 0) {
      const int error = errno;
      if (error != EEXIST || !FolderExists(folder))
        throw Exception("Cannot create folder \"" + folder + "\". " +
                        ErrnoText(error == EEXIST ? ENOTDIR : error));
      return;
    }
    madeFolders_.push_back(folder);
  }

  const bool progress_;
  const BookPlan plan_;
  std::size_t placed_ = 0;
  std::vector<std::string> madeFolders_;        // by the current book
  std::map<std::string, std::string> written_;  // each file written and its book
  StandardOutputFile standardOutput_;
  std::int32_t perVolume_ = 0;
  std::string book_;
  bool shown_ = false;
  bool failed_ = false;
  std::int64_t pages_ = 0;
  Clock::time_point started_;
  Clock::time_point lastShown_;
};

BookPlan PlanOutputs(const CliOptions& options) {
  const ConversionSettings& s = options.Settings;
  const bool volumes = VolumesOn(s, s.PagesPerVolume);
  BookPlan plan = PlanBooks(options.Books, options.Output, options.Recursive, volumes);
  if (plan.ToStandardOutput && isatty(STDOUT_FILENO))
    throw UsageError(
        "-o -: standard output is a terminal, which cannot show a GIF; send it to a file or a "
        "pipe (leafloom-cli -o - book.txt > book.gif)");
  return plan;
}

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
  BookPlan plan;
  try {
    if (!options.OptimizeGif.empty() && (options.Info || !options.Output.empty()))
      throw UsageError(
          "--optimize-gif works on the files in place: it takes neither --info nor -o");
    if (!options.Info && options.OptimizeGif.empty()) plan = PlanOutputs(options);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s\nRun with --help for more information.\n", e.what());
    return 2;
  }

  if (!options.OptimizeGif.empty())
    return OptimizeGifFiles(options.Books, *OptimizeLevelNamed(options.OptimizeGif), std::cout,
                            std::cerr)
               ? 0
               : 1;

  if (options.Info) {
    // Every file is described, even after one that fails.
    bool intact = true;
    for (const std::string& file : options.Books)
      intact = WriteGifInfo(file, std::cout, std::cerr) && intact;
    std::cout.flush();
    return intact ? 0 : 1;
  }

  // A reader that leaves must fail the book as a full disk does, not end the process.
  if (plan.ToStandardOutput) ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> failures = plan.Failures;
  for (const std::string& warning : plan.Warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  CliHost host(!options.Quiet && isatty(STDERR_FILENO), std::move(plan));
  for (const std::string& failure : failures) host.Failed(failure);
  host.SetPagesPerVolume(options.Settings.PagesPerVolume);
  try {
    RunConversion(host, options.Settings, options.Font, host.Books());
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

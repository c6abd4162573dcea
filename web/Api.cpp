// The module's entry points (embind): a conversion run over files in the module's memory file
// system, with the command line's options, messages and file names. web/leafloom-api.mjs puts
// the book and the face into the file system, calls these, and takes the files back out.

#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/GifInfo.h"
#include "conversion/ConversionRun.h"
#include "gif/screen/BookPages.h"
#include "gif/screen/Optimizer.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"

namespace leafloom::web {
namespace {

using emscripten::val;
using Clock = std::chrono::steady_clock;

/// What stops a run when the page asks for it; the book fails with its text.
class Cancelled : public Exception {
 public:
  Cancelled() : Exception("cancelled") {}
};

// Progress and previews to the JavaScript callbacks, at most every 100 ms; a progress callback
// that returns false cancels the run.
class WebHost : public IConversionHost {
 public:
  WebHost(val callbacks, std::int32_t pagesPerVolume)
      : callbacks_(std::move(callbacks)), perVolume_(pagesPerVolume) {
    const val progress = callbacks_["onProgress"];
    const val preview = callbacks_["onPreview"];
    progress_ = progress.typeOf().as<std::string>() == "function";
    preview_ = preview.typeOf().as<std::string>() == "function";
    handOver_ = callbacks_["fileWritten"].typeOf().as<std::string>() == "function";
  }

  std::vector<std::string> ChooseFiles() override { return {}; }
  void ProcessPendingEvents() override {}
  std::int32_t PagesPerVolume() override { return perVolume_; }
  bool WantsPreviews() override { return preview_; }
  void ShowPreview() override {}
  void RunCompleted() override {}

  void PreviewChanged(const TBitmap& page) override {
    if (!preview_) return;
    const Clock::time_point now = Clock::now();
    if (now - lastPreview_ < std::chrono::milliseconds(100)) return;
    lastPreview_ = now;
    // RGBA rows top-down, as an ImageData takes them.
    rgba_.resize(static_cast<std::size_t>(page.Width()) * page.Height() * 4);
    std::size_t at = 0;
    for (std::int32_t y = 0; y < page.Height(); ++y)
      for (std::int32_t x = 0; x < page.Width(); ++x) {
        const std::uint32_t colour = page.PixelColor(x, y);  // 0x00BBGGRR
        rgba_[at++] = static_cast<std::uint8_t>(colour);
        rgba_[at++] = static_cast<std::uint8_t>(colour >> 8);
        rgba_[at++] = static_cast<std::uint8_t>(colour >> 16);
        rgba_[at++] = 255;
      }
    callbacks_.call<void>("onPreview", page.Width(), page.Height(),
                          val(emscripten::typed_memory_view(rgba_.size(), rgba_.data())));
  }

  void PageAdded(std::int64_t pages) override {
    pages_ = pages;
    if (!progress_) return;
    const Clock::time_point now = Clock::now();
    if (now - lastProgress_ < std::chrono::milliseconds(100)) return;
    lastProgress_ = now;
    Report();
  }

  void FileWritten(const std::string& path, std::int32_t, std::int64_t bytes) override {
    bytes_ += bytes;
    // The finished file leaves the module's file system for the caller at once (the JavaScript
    // API's streamed form), so that a book of many volumes never holds them all.
    if (handOver_) callbacks_.call<void>("fileWritten", path);
    if (progress_) Report();
  }

  void Warning(const std::string& text) override { warnings_.push_back(text); }

  void BookFailed(const std::string&, const std::exception& error) override {
    failure_ = error.what();
    cancelled_ = dynamic_cast<const Cancelled*>(&error) != nullptr;
  }

  const std::string& Failure() const { return failure_; }
  bool WasCancelled() const { return cancelled_; }
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  void Report() {
    val report = val::object();
    report.set("pages", static_cast<double>(pages_));
    report.set("bytes", static_cast<double>(bytes_));
    const val answer = callbacks_.call<val>("onProgress", report);
    if (answer.isFalse()) throw Cancelled();
  }

  val callbacks_;
  const std::int32_t perVolume_;
  bool progress_ = false;
  bool preview_ = false;
  bool handOver_ = false;
  std::int64_t pages_ = 0;
  std::int64_t bytes_ = 0;
  std::vector<std::uint8_t> rgba_;
  std::vector<std::string> warnings_;
  std::string failure_;
  bool cancelled_ = false;
  Clock::time_point lastProgress_{};
  Clock::time_point lastPreview_{};
};

val Failed(const std::string& message, bool cancelled = false) {
  val result = val::object();
  result.set("error", message);
  result.set("cancelled", cancelled);
  return result;
}

/// Converts the book at `bookPath` beside itself, drawn with the face in `fontPath`, under the
/// command-line options in `arguments`. Returns {warnings} or {error, cancelled}; never raises,
/// so the module stays usable after any fault.
val Convert(const std::string& bookPath, const std::vector<std::string>& arguments,
            const std::string& fontPath, val callbacks) {
  // Emscripten starts with a umask of 0777, which would leave the written files unreadable;
  // this is the usual one.
  ::umask(022);
  cli::CliOptions options;
  CLI::App app("", "leafloom-cli");
  cli::AddOptions(app, options);
  std::vector<std::string> argv = arguments;
  argv.push_back(bookPath);
  std::vector<const char*> raw{"leafloom-cli"};
  for (const std::string& argument : argv) raw.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(raw.size()), raw.data());
  } catch (const CLI::ParseError& e) {
    return Failed(e.what());
  }
  cli::FinishOptions(options);
  if (options.Info || !options.OptimizeGif.empty() || !options.Output.empty() ||
      options.Recursive || options.Books.size() != 1)
    return Failed("the module converts one book given as bytes; read and optimise GIFs apart");
  // One page worker: the files are the same for any count.
  options.Settings.Workers = 1;
  options.Font.File = fontPath;
  try {
    WebHost host(std::move(callbacks), options.Settings.PagesPerVolume);
    RunConversion(host, options.Settings, options.Font, {bookPath});
    if (!host.Failure().empty()) return Failed(host.Failure(), host.WasCancelled());
    val result = val::object();
    val warnings = val::array();
    for (const std::string& warning : host.Warnings()) warnings.call<void>("push", warning);
    result.set("warnings", warnings);
    return result;
  } catch (const std::exception& e) {
    // Raised before the book (the page raster or the face).
    return Failed(e.what());
  }
}

/// --info for the GIF at `path`: {text, errors, intact}, the command line's standard output,
/// standard error and whether its status would be 0.
val Info(const std::string& path) {
  std::ostringstream out;
  std::ostringstream err;
  const bool intact = cli::WriteGifInfo(path, out, err);
  val result = val::object();
  result.set("text", out.str());
  result.set("errors", err.str());
  result.set("intact", intact);
  return result;
}

/// --optimize-gif=LEVEL on the GIF at `path`, in place: {line, replaced, fault, bytesBefore,
/// bytesAfter} with the command line's line of standard output, or {error} with its message.
val Optimise(const std::string& path, const std::string& level) {
  ::umask(022);
  cli::CliOptions options;
  CLI::App app("", "leafloom-cli");
  cli::AddOptions(app, options);
  const std::string flag = "--optimize-gif=" + level;
  const char* raw[] = {"leafloom-cli", flag.c_str(), path.c_str()};
  try {
    app.parse(3, raw);
  } catch (const CLI::ParseError& e) {
    return Failed(e.what());
  }
  cli::FinishOptions(options);
  try {
    const OptimizeOutcome outcome =
        OptimizeGifFile(path, *cli::OptimizeLevelNamed(options.OptimizeGif));
    char line[512];
    if (outcome.Replaced)
      std::snprintf(line, sizeof line, "%s: %lld -> %lld bytes (%.1f %%)", path.c_str(),
                    static_cast<long long>(outcome.BytesBefore),
                    static_cast<long long>(outcome.BytesAfter),
                    100.0 * static_cast<double>(outcome.BytesAfter) /
                        static_cast<double>(outcome.BytesBefore));
    else
      std::snprintf(line, sizeof line, "%s: %lld bytes, kept: %s", path.c_str(),
                    static_cast<long long>(outcome.BytesBefore), outcome.Kept.c_str());
    val result = val::object();
    result.set("line", std::string(line));
    result.set("replaced", outcome.Replaced);
    result.set("fault", outcome.Fault);
    result.set("bytesBefore", static_cast<double>(outcome.BytesBefore));
    result.set("bytesAfter", static_cast<double>(outcome.BytesAfter));
    return result;
  } catch (const std::exception& e) {
    return Failed(e.what());
  }
}

/// A GIF book paged through by the frame walker, read from a file of the module's file system
/// (memory, or a browser's Blob or node's disk mounted there, read a piece at a time). No call
/// raises: a fault leaves its text in LastError() and the call answers as documented, so that
/// leafloom-api.mjs can raise it as a JS Error and the book stays usable.
class BookReader {
 public:
  explicit BookReader(const std::string& path) {
    try {
      pages_ = std::make_unique<BookPages>(BookOfFile(path));
    } catch (const std::exception& e) {
      error_ = e.what();
    }
  }

  /// The last fault's text, empty when the last call went well (or when the book opened).
  const std::string& LastError() const { return error_; }
  bool IsOpen() const { return pages_ != nullptr; }
  std::int32_t Width() const { return pages_->Width(); }
  std::int32_t Height() const { return pages_->Height(); }
  double Page() const { return static_cast<double>(pages_->Page()); }
  double PagesCounted() const { return static_cast<double>(pages_->PagesCounted()); }
  bool CountKnown() const { return pages_->CountKnown(); }
  /// Hundredths of a second; 0 when the page's frame has no graphic control block.
  std::int32_t Delay() const {
    return pages_->Frame().Control ? pages_->Frame().Control->Delay : 0;
  }
  /// Why the page's image data stopped before its last pixel, in --info's words; empty when it
  /// did not (the page then shows what was decoded).
  std::string Fault() const {
    switch (pages_->Frame().Status) {
      case LZWStatus::EndedEarly:
        return "Premature end of data";
      case LZWStatus::BadCode:
        return "Invalid LZW code";
      default:
        return {};
    }
  }
  /// Why the count ended before a trailer (BookPages::CountFault); empty otherwise.
  std::string CountFault() const { return pages_->CountFault(); }
  /// -1: play once (no loop block); 0: forever; n: n times more.
  std::int32_t LoopCount() const {
    const std::optional<std::uint16_t> count = pages_->LoopCount();
    return count ? *count : -1;
  }

  /// 1 while more frames remain to count, 0 when the count is final, -1 on a fault.
  std::int32_t CountMore(double frames) {
    return Guard([&] { return pages_->CountMore(static_cast<std::int64_t>(frames)) ? 1 : 0; });
  }
  /// 1 when the page is shown, 0 where there is no such page, -1 on a fault.
  std::int32_t GoTo(double page) {
    return Guard([&] { return pages_->GoTo(static_cast<std::int64_t>(page)) ? 1 : 0; });
  }
  /// The screen's RGBA bytes in the module's memory, valid until the next call.
  val Pixels() const {
    const std::span<const ScreenPixel> pixels = pages_->Pixels();
    // ScreenPixel holds red in its low byte: in wasm's little-endian memory the bytes are RGBA.
    return val(emscripten::typed_memory_view(pixels.size_bytes(),
                                             reinterpret_cast<const std::uint8_t*>(pixels.data())));
  }

 private:
  template <typename Work>
  std::int32_t Guard(Work work) {
    error_.clear();
    try {
      return work();
    } catch (const std::exception& e) {
      error_ = e.what();
      return -1;
    }
  }

  std::unique_ptr<BookPages> pages_;
  std::string error_;
};

}  // namespace
}  // namespace leafloom::web

EMSCRIPTEN_BINDINGS(leafloom) {
  emscripten::register_vector<std::string>("StringList");
  emscripten::function("convert", &leafloom::web::Convert);
  emscripten::function("info", &leafloom::web::Info);
  emscripten::function("optimise", &leafloom::web::Optimise);
  emscripten::class_<leafloom::web::BookReader>("BookReader")
      .constructor<const std::string&>()
      .function("lastError", &leafloom::web::BookReader::LastError)
      .function("isOpen", &leafloom::web::BookReader::IsOpen)
      .function("width", &leafloom::web::BookReader::Width)
      .function("height", &leafloom::web::BookReader::Height)
      .function("page", &leafloom::web::BookReader::Page)
      .function("pagesCounted", &leafloom::web::BookReader::PagesCounted)
      .function("countKnown", &leafloom::web::BookReader::CountKnown)
      .function("delay", &leafloom::web::BookReader::Delay)
      .function("fault", &leafloom::web::BookReader::Fault)
      .function("countFault", &leafloom::web::BookReader::CountFault)
      .function("loopCount", &leafloom::web::BookReader::LoopCount)
      .function("countMore", &leafloom::web::BookReader::CountMore)
      .function("goTo", &leafloom::web::BookReader::GoTo)
      .function("pixels", &leafloom::web::BookReader::Pixels);
}

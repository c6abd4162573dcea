/*
 * Drives a run of conversions: it takes the books from the file dialog or a given list, builds one
 * page raster and one BookConverter with its frame sink, converts the books in order and tells the
 * host when the run is done. It also holds the shared rules for seconds per page, for the frame
 * sink chosen from the settings, and for the names of volume folders and volume files.
 */
#include "conversion/ConversionRun.h"

#include <cstdio>

#include "conversion/BookConverter.h"
#include "conversion/OptimizingFrameSink.h"
#include "conversion/PageRaster.h"
#include "platform/Errors.h"

namespace leafloom {

namespace {

// The letters are matched without regard to case, since OR-ing 0x20 lowers an ASCII capital. So
// "BOOK.TXT" and "a.Txt" both end with .txt.
bool EndsWithTxt(const std::string& path) {
  if (path.size() < 4) return false;
  const std::string tail = path.substr(path.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 't' && (tail[2] | 0x20) == 'x' &&
         (tail[3] | 0x20) == 't';
}

enum class OnBookFailure { EndRun, ReportAndGoOn };

void ConvertBooks(IConversionHost& host, const ConversionSettings& settings,
                  const TFont& windowFont, const std::vector<std::string>& books,
                  const FrameSinkFactory& makeSink, OnBookFailure onFailure) {
  // The raster comes first: a size it refuses fails the run even without books.
  PageRaster raster(settings.PhoneScreenWidth, settings.PhoneScreenHeight, windowFont);
  // With no books the run ends before measuring or making a converter, and neither ShowPreview nor
  // RunCompleted is called.
  if (books.empty()) return;
  const TextMetrics metrics = raster.Measure();
  BookConverter converter(host, settings, windowFont, metrics, makeSink(settings));
  for (const std::string& book : books) {
    // With EndRun a failure leaves the loop and the function, so the host gets neither ShowPreview
    // nor RunCompleted. ReportAndGoOn instead hands each std::exception to BookFailed and goes on
    // with the next book.
    if (onFailure == OnBookFailure::EndRun) {
      converter.Convert(book);
      continue;
    }
    try {
      converter.Convert(book);
    } catch (const std::exception& error) {
      host.BookFailed(book, error);
    }
  }
  host.ShowPreview();
  host.RunCompleted();
}

}  // namespace

std::unique_ptr<IFrameSink> StandardFrameSink(const ConversionSettings& settings) {
  const bool streams = StreamFrameSink::SupportsSettings(settings.Document);
  // The optimising sink is used only when the stream sink takes the document settings. Otherwise
  // Optimize goes to the document sink.
  if (settings.Optimize && streams) {
    // These reductions make each page a palette of its own.
    const TReductionMode reduction = settings.Document.ReductionChoice;
    const bool laterColors = reduction == KeepTrueColor || reduction == OctreeColors ||
                             reduction == OctreeWithSystemColors;
    return std::make_unique<OptimizingFrameSink>(SecondsPerPage(settings), *settings.Optimize,
                                                 laterColors);
  }
  if (streams)
    return std::make_unique<StreamFrameSink>(SecondsPerPage(settings),
                                             settings.Palette == PaletteChoice::Compact);
  return std::make_unique<DocumentFrameSink>(settings.Document, SecondsPerPage(settings),
                                             settings.Optimize);
}

void RequireSecondsPerPage(std::int32_t seconds) {
  // Zero is accepted here, and SecondsPerPage then falls through to the next setting or to 5.
  if (seconds < 0 || seconds > kMostSecondsPerPage)
    throw Exception("Seconds per page must be from 1 to " + std::to_string(kMostSecondsPerPage) +
                    " (0: 5 seconds)");
}

std::int32_t SecondsPerPage(const ConversionSettings& settings) {
  // CustomSeconds wins when it is nonzero, then FixedSeconds, then 5.
  if (settings.CustomSeconds != 0) return settings.CustomSeconds;
  if (settings.FixedSeconds != 0) return settings.FixedSeconds;
  return 5;
}

std::string VolumeFolder(const std::string& sourcePath) {
  // Examples: "books/a.txt" and "books/a.epub" both give "books/a", while "books/.notes" and
  // "dir.x/book" give "books/.notes.volumes" and "dir.x/book.volumes".
  if (EndsWithTxt(sourcePath)) return sourcePath.substr(0, sourcePath.size() - 4);
  const std::size_t slash = sourcePath.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = sourcePath.rfind('.');
  // Only a dot inside the file name counts, and only when some of the name is left before it.
  if (dot != std::string::npos && dot > nameStart) return sourcePath.substr(0, dot);
  return sourcePath + ".volumes";
}

std::string VolumeFileName(const std::string& folder, std::int64_t volume) {
  char number[32];
  // The precision pads the number to at least five digits: volume 7 gives "00007.gif", while
  // 123456 keeps all six digits.
  std::snprintf(number, sizeof number, "%.5lld", static_cast<long long>(volume));
  return folder + "/" + number + ".gif";
}

void RunConversion(IConversionHost& host, const ConversionSettings& settings,
                   const TFont& windowFont) {
  // A cancelled dialog gives no books, so ConvertBooks returns without reporting completion.
  const std::vector<std::string> books = host.ChooseFiles();
  ConvertBooks(host, settings, windowFont, books, StandardFrameSink, OnBookFailure::EndRun);
}

void RunConversion(IConversionHost& host, const ConversionSettings& settings,
                   const TFont& windowFont, const std::vector<std::string>& books,
                   const FrameSinkFactory& makeSink) {
  ConvertBooks(host, settings, windowFont, books, makeSink, OnBookFailure::ReportAndGoOn);
}

}  // namespace leafloom

#pragma once
// What the conversion run needs from the front end that drives it (the window or the command
// line). The run itself knows no GUI.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "conversion/TextLayout.h"
#include "gif/document/DocumentSettings.h"
#include "gif/screen/OptimizeLevel.h"
#include "platform/Font.h"

namespace leafloom {

class TBitmap;

/// The colour tables frames carry.
enum class PaletteChoice : std::uint8_t {
  Standard,  ///< every frame a table of its own, as the reduction gives it
  Compact,   ///< the colours a frame uses, in a table of the least power of two; one global
             ///< table where the frames agree
};

/// The settings the run reads, held by the front end (the window keeps them as menu tags).
struct ConversionSettings {
  std::int32_t PhoneScreenWidth = 144;
  std::int32_t PhoneScreenHeight = 176;
  std::int32_t FixedSeconds = 5;
  std::int32_t CustomSeconds = 0;
  /// Pages per volume at the start of a run (0 or less: none). The converter asks the host
  /// (IConversionHost::PagesPerVolume) at every volume decision, as the window's menu may change
  /// during a run; the command line and the module answer from this field, and the command line
  /// also plans its outputs by it.
  std::int32_t PagesPerVolume = 0;
  /// How books are decoded into the ANSI code page (GB18030): "auto" (UTF-8 when the file is
  /// valid UTF-8 or starts with its byte-order mark, otherwise GB18030) or any iconv name.
  std::string Encoding = "auto";
  /// The GIF document settings every new document gets (the defaults give the standard output).
  TGIFDocumentSettings Document;
  /// Threads that draw and encode pages: 0 one per core, 1 everything on the calling thread.
  /// The files do not depend on it.
  std::int32_t Workers = 1;
  PageLayout Layout = PageLayout::Standard;
  PaletteChoice Palette = PaletteChoice::Standard;
  /// Volumes closed before the frame that would take their file past this many bytes; 0 for no
  /// such limit. Turns volumes on.
  std::int64_t MaxVolumeBytes = 0;
  /// Where display lines may break.
  LineBreaking LineBreak = LineBreaking::Standard;
  /// A source line that is a chapter heading starts a new page.
  bool Chapters = false;
  /// As Chapters, and every heading also starts a new volume; a contents.txt beside the volumes
  /// lists them. Turns volumes on.
  bool VolumePerChapter = false;
  /// Frames written optimised at this level (the first frame of every file whole); none writes
  /// every page whole, as always.
  std::optional<OptimizeLevel> Optimize;
};

/// The largest face size, in pixels, that a front end takes.
inline constexpr std::int32_t kLargestFontSize = 1000;

/// The settings as every run reads them, whatever front end filled them in: volumes cut at
/// chapters cut the pages there too. Idempotent; the front ends and the converter call it.
ConversionSettings Normalised(ConversionSettings settings);

/// True when books become volumes: pages per volume (the host's current value), a byte limit,
/// or a volume a chapter.
bool VolumesOn(const ConversionSettings& settings, std::int32_t pagesPerVolume);

/// Where a book is read from and where its files go, when not the usual places; an empty
/// field keeps the usual one.
struct BookPlaces {
  /// The file read for the book (a book named "-" is read from "/dev/stdin").
  std::string Source;
  /// The GIF of a book without volumes, instead of the book's path + ".gif".
  std::string File;
  /// The folder of its volumes and contents.txt, instead of VolumeFolder(book).
  std::string VolumeFolder;
};

class IConversionHost {
 public:
  virtual ~IConversionHost() = default;
  /// The file-open dialog: the chosen books in order, empty when cancelled.
  virtual std::vector<std::string> ChooseFiles() = 0;
  /// Lets the front end handle pending events; called very often, so it must be cheap.
  virtual void ProcessPendingEvents() = 0;
  /// The pages-per-volume setting as it is now; read at every volume decision.
  virtual std::int32_t PagesPerVolume() = 0;
  /// The font pages are drawn in from the next book on, when the front end lets it change during
  /// a run; none keeps the run's font.
  virtual std::optional<TFont> PageFont() { return std::nullopt; }
  /// The preview now holds this page (a raster sharing the page's pixels).
  virtual void PreviewChanged(const TBitmap& preview) = 0;
  /// Whether PreviewChanged is wanted at all; a front end without a preview saves the copies.
  virtual bool WantsPreviews() { return true; }
  /// Makes the preview picture visible.
  virtual void ShowPreview() = 0;
  /// The run has converted every chosen book (the window sets its button caption).
  virtual void RunCompleted() = 0;
  /// A book is about to be converted.
  virtual void BookStarted(const std::string& /*path*/) {}
  /// Where the book that has just started is read from and written to, asked before anything
  /// is read. Raising refuses the book: it fails with that error and nothing is written.
  virtual BookPlaces PlaceBook(const std::string& /*path*/) { return {}; }
  /// A page has become a frame of the current document.
  virtual void PageAdded(std::int64_t /*pagesSoFar*/) {}
  /// A GIF file is complete under its final name.
  virtual void FileWritten(const std::string& /*path*/, std::int32_t /*frames*/,
                           std::int64_t /*bytes*/) {}
  /// Something the user should know that does not stop the book (a line of text).
  virtual void Warning(const std::string& /*text*/) {}
  /// A book of a run over a list of books has failed; the run goes on with the next one.
  virtual void BookFailed(const std::string& /*path*/, const std::exception& /*error*/) {}
};

}  // namespace leafloom

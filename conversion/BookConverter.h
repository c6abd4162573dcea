#pragma once
// The one road from a book to its GIF files: read and decode, lay out and paginate, have the
// page workers draw (and encode) each page, decide volumes and file names, and hand every
// finished frame to a frame sink, in page order.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conversion/ConversionHost.h"
#include "conversion/TextLayout.h"
#include "platform/Font.h"

namespace leafloom {

class GlyphCellStore;
class IFrameSink;
class PageWorkers;
struct EncodedPage;

class BookConverter {
 public:
  /// `metrics` are the page raster's measurements in `font`; the sink receives every frame.
  /// The page workers start with the first page and serve every book converted.
  BookConverter(IConversionHost& host, const ConversionSettings& settings, const TFont& font,
                const TextMetrics& metrics, std::unique_ptr<IFrameSink> sink);
  ~BookConverter();
  BookConverter(const BookConverter&) = delete;
  BookConverter& operator=(const BookConverter&) = delete;

  /// Converts one book. A failure raises; the volumes completed before it stay, and nothing
  /// of the file that was being made is left.
  void Convert(const std::string& path);

 private:
  void ConvertPages(const std::string& path);
  void UseFont(const TFont& font, const TextMetrics& metrics);
  void WritePage(EncodedPage& page);
  void CloseVolume();
  void NoteContents(const EncodedPage& page);
  void WriteContents() const;
  void CommitFile(const std::string& target, bool volume);
  bool VolumesOn() const;
  void ClaimVolumeFolder();
  void RemoveStaleVolumes() const;
  std::string ExpectedTarget() const;

  IConversionHost& host_;
  const ConversionSettings settings_;
  TFont font_;
  TextMetrics metrics_;
  const std::int32_t seconds_;
  const bool previews_;
  const PendingEventsHook processEvents_;
  std::unique_ptr<IFrameSink> sink_;
  // The glyph cells every worker draws web-cube pages from; outlives the workers.
  std::unique_ptr<GlyphCellStore> glyphCells_;
  std::unique_ptr<PageWorkers> workers_;
  std::string path_;
  std::string file_;    // the GIF without volumes
  std::string folder_;  // the folder of the volumes
  std::int32_t perVolume_ = 0;
  std::int64_t volumes_ = 0;
  bool madeFolder_ = false;  // by this book
  std::int64_t pagesInVolume_ = 0;
  std::int64_t pagesAdded_ = 0;
  // With a volume per chapter: what contents.txt says of each volume of the book so far.
  struct VolumeEntry {
    std::string File;
    std::int64_t FirstPage = 0;
    std::int64_t LastPage = 0;
    bool Heading = false;
    std::string Title;  // UTF-8
  };
  std::vector<VolumeEntry> contents_;
  // The volume folders of this run and the book whose volumes each holds.
  std::map<std::string, std::string> folderOwners_;
};

/// Raises "Phone screen too small: ..." when a page of this size cannot show one line of text
/// in the measured face, naming the height (or width) the face needs at least.
void RequirePageFits(const TextMetrics& metrics, PageLayout layout);

/// Threads for the settings' Workers value: that many, or one per core for 0, at most 64.
int WorkerCount(const ConversionSettings& settings);

}  // namespace leafloom

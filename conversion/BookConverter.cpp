#include "conversion/BookConverter.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "colour/Reduction.h"
#include "conversion/ConversionRun.h"
#include "conversion/FrameSink.h"
#include "conversion/GlyphCells.h"
#include "conversion/PageEncoder.h"
#include "conversion/PageRaster.h"
#include "conversion/PageWorkers.h"
#include "platform/BookReader.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"

namespace leafloom {

namespace {

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

}  // namespace

ConversionSettings Normalised(ConversionSettings settings) {
  if (settings.VolumePerChapter) settings.Chapters = true;
  return settings;
}

bool VolumesOn(const ConversionSettings& settings, std::int32_t pagesPerVolume) {
  return pagesPerVolume > 0 || settings.MaxVolumeBytes > 0 || settings.VolumePerChapter;
}

int WorkerCount(const ConversionSettings& settings) {
  // Each worker holds a raster and a font face of its own; beyond a few dozen they only cost
  // memory.
  constexpr int kMostWorkers = 64;
  if (settings.Workers > 0) return std::min(settings.Workers, kMostWorkers);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : std::min(static_cast<int>(cores), kMostWorkers);
}

namespace {

std::int64_t LeastHeight(const TextMetrics& metrics, PageLayout layout) {
  // A full page needs one line of text besides its margins and page number.
  const std::int64_t margins = layout == PageLayout::Compact ? 2 : 6;
  return (margins + 1) * metrics.LineHeight;
}

}  // namespace

void RequirePageFits(const TextMetrics& metrics, PageLayout layout) {
  // A line needs the indent and one wide character.
  const std::int64_t width = 2 * std::int64_t{metrics.NarrowWidth} + metrics.WideWidth;
  const std::int64_t height = LeastHeight(metrics, layout);
  if (metrics.Height < height) {
    std::string message = "Phone screen too small: this font needs at least " +
                          std::to_string(height) + " pixels of height";
    const std::int64_t compact = LeastHeight(metrics, PageLayout::Compact);
    if (layout == PageLayout::Standard && metrics.Height >= compact)
      message += " (" + std::to_string(compact) + " with --layout compact)";
    throw Exception(message);
  }
  if (metrics.Width < width)
    throw Exception("Phone screen too small: this font needs at least " + std::to_string(width) +
                    " pixels of width");
}

BookConverter::BookConverter(IConversionHost& host, const ConversionSettings& settings,
                             const TFont& font, const TextMetrics& metrics,
                             std::unique_ptr<IFrameSink> sink)
    : host_(host),
      settings_(Normalised(settings)),
      seconds_(SecondsPerPage(settings)),
      previews_(host.WantsPreviews()),
      processEvents_([this] { host_.ProcessPendingEvents(); }),
      sink_(std::move(sink)) {
  UseFont(font, metrics);
}

BookConverter::~BookConverter() = default;

void BookConverter::UseFont(const TFont& font, const TextMetrics& metrics) {
  RequirePageFits(metrics, settings_.Layout);
  workers_.reset();
  font_ = font;
  metrics_ = metrics;
  glyphCells_ = std::make_unique<GlyphCellStore>(kPageBackground, MapRowToWebCube);
  const bool encoded = sink_->WantsEncodedPages(), indexed = sink_->WantsIndexedPages();
  const PageOutput output{previews_ || (!encoded && !indexed), encoded, indexed};
  workers_ = std::make_unique<PageWorkers>(WorkerCount(settings_), [this, output] {
    return std::make_unique<PageEncoder>(settings_, font_, output, glyphCells_.get());
  });
}

void BookConverter::Convert(const std::string& path) {
  try {
    ConvertPages(path);
  } catch (...) {
    // The workers and the sink serve the next book: nothing of this one may reach it.
    workers_->DropAll();
    sink_->Discard();
    // A volume folder this book made and left empty goes with it.
    std::error_code ignored;
    if (madeFolder_) std::filesystem::remove(folder_, ignored);
    throw;
  }
}

void BookConverter::ConvertPages(const std::string& path) {
  host_.BookStarted(path);
  path_ = path;
  volumes_ = 0;
  madeFolder_ = false;
  pagesAdded_ = 0;
  pagesInVolume_ = 0;
  contents_.clear();
  const BookPlaces places = host_.PlaceBook(path);
  file_ = places.File.empty() ? path + ".gif" : places.File;
  folder_ = places.VolumeFolder.empty() ? VolumeFolder(path) : places.VolumeFolder;
  perVolume_ = host_.PagesPerVolume();
  if (const std::optional<TFont> font = host_.PageFont(); font && !(*font == font_)) {
    PageRaster raster(settings_.PhoneScreenWidth, settings_.PhoneScreenHeight, *font);
    UseFont(*font, raster.Measure());
  }

  // The book is read and laid out a piece at a time: memory does not follow its length.
  BookReader reader(places.Source.empty() ? path : places.Source, settings_.Encoding);
  PageWorkers& workers = *workers_;
  const BookLayout layout{settings_.Layout, settings_.LineBreak, settings_.Chapters};
  TextLayout book(
      metrics_, LinesPerPage(metrics_.Height, metrics_.LineHeight, settings_.Layout), layout,
      [this, &workers](const std::string& pageText, std::int64_t number, bool final,
                       const PageOpening& opening) {
        auto page = std::make_unique<EncodedPage>();
        page->Text = pageText;
        page->Number = number;
        page->Final = final;
        page->Opening = opening;
        workers.Submit(std::move(page));
        while (workers.InFlight() >= workers.Capacity()) WritePage(*workers.TakeOldest());
      },
      processEvents_);
  std::string_view piece;
  while (!book.Ended() && reader.Next(piece)) book.Add(piece);
  book.Finish();
  while (workers.InFlight() > 0) WritePage(*workers.TakeOldest());
}

bool BookConverter::VolumesOn() const { return leafloom::VolumesOn(settings_, perVolume_); }

std::string BookConverter::ExpectedTarget() const {
  return VolumesOn() ? VolumeFileName(folder_, volumes_ + 1) : file_;
}

void BookConverter::WritePage(EncodedPage& page) {
  if (previews_ && page.Drawn) host_.PreviewChanged(page.Drawing);
  if (page.Error) std::rethrow_exception(page.Error);
  if (settings_.VolumePerChapter && page.Opening.Heading && sink_->FrameCount() > 0) CloseVolume();
  const std::int64_t limit = settings_.MaxVolumeBytes;
  if (limit > 0) {
    // The volume ends before the frame that would take it past the limit; a frame over the
    // limit on its own still needs a volume, and has it alone.
    if (sink_->FrameCount() > 0 && sink_->FileSizeWith(page) > limit) CloseVolume();
    if (sink_->FrameCount() == 0 && sink_->FileSizeWith(page) > limit)
      host_.Warning(path_ + ": page " + std::to_string(page.Number) + " alone takes more than " +
                    std::to_string(limit) + " bytes; its volume holds it alone");
  }
  // The name is settled only when the volume ends; until then the file is started where the
  // setting read last would put it.
  if (VolumesOn() && sink_->FrameCount() == 0) ClaimVolumeFolder();
  if (settings_.VolumePerChapter) NoteContents(page);
  sink_->AppendPage(page, ExpectedTarget());
  ++pagesInVolume_;
  host_.PageAdded(++pagesAdded_);
  if (page.Final) {
    perVolume_ = host_.PagesPerVolume();
    CommitFile(ExpectedTarget(), VolumesOn());
    if (VolumesOn()) RemoveStaleVolumes();
    if (settings_.VolumePerChapter) WriteContents();
    return;
  }
  host_.ShowPreview();
  perVolume_ = host_.PagesPerVolume();
  // Without a size limit or chapters volumes follow the page numbers, so that a new
  // pages-per-volume value applies from where the run is; with either, volumes start anywhere,
  // and one holds at most that many pages.
  const bool counted = limit > 0 || settings_.VolumePerChapter;
  const bool full = counted ? perVolume_ > 0 && pagesInVolume_ >= perVolume_
                            : perVolume_ > 0 && page.Number % perVolume_ == 0;
  if (full) {
    CloseVolume();
    host_.ProcessPendingEvents();
  }
}

void BookConverter::CloseVolume() {
  ++volumes_;
  pagesInVolume_ = 0;
  CommitFile(VolumeFileName(folder_, volumes_), true);
}

void BookConverter::CommitFile(const std::string& target, bool volume) {
  // Splitting may have been turned on after the file was started.
  if (volume) ClaimVolumeFolder();
  const std::int32_t frames = sink_->FrameCount();
  sink_->Commit(target);
  if (settings_.VolumePerChapter && !contents_.empty())
    contents_.back().File = std::filesystem::path(target).filename().string();
  host_.FileWritten(target, frames, FileSize(target));
}

void BookConverter::NoteContents(const EncodedPage& page) {
  if (sink_->FrameCount() == 0) {
    contents_.push_back({"", page.Number, page.Number, page.Opening.Heading, page.Opening.Title});
    return;
  }
  VolumeEntry& volume = contents_.back();
  volume.LastPage = page.Number;
  if (!volume.Heading && page.Opening.Heading) {
    volume.Heading = true;
    volume.Title = page.Opening.Title;
  }
}

void BookConverter::WriteContents() const {
  // Written after the last volume, and like a volume put in place only when complete: a book
  // that fails keeps the older list as it was.
  std::string text;
  for (const VolumeEntry& volume : contents_)
    text += volume.File + "\t" + std::to_string(volume.FirstPage) + "-" +
            std::to_string(volume.LastPage) + "\t" + volume.Title + "\n";
  TAtomicFileStream file(folder_ + "/contents.txt");
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  for (std::size_t at = 0; at < text.size(); at += kChunk)
    file.WriteBuffer(text.data() + at,
                     static_cast<std::int32_t>(std::min(kChunk, text.size() - at)));
  file.Commit();
}

void BookConverter::ClaimVolumeFolder() {
  // Made only once a volume is due, so that splitting turned on during a run applies to the
  // rest of it.
  const auto [owner, claimed] = folderOwners_.emplace(folder_, path_);
  if (!claimed && owner->second != path_)
    throw Exception("Volume folder \"" + folder_ + "\" already holds the volumes of \"" +
                    owner->second + "\" in this run");
  if (!FolderExists(folder_)) {
    CreateFolder(folder_);
    madeFolder_ = true;
  }
}

void BookConverter::RemoveStaleVolumes() const {
  // A book converted again into fewer volumes must not leave the earlier run's later volumes
  // beside the new ones. Only names of exactly five digits and ".gif" are ours to remove.
  const std::int64_t last = volumes_ + 1;
  std::vector<std::filesystem::path> stale;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != 9 || !name.ends_with(".gif") || !entry.is_regular_file(error)) continue;
    if (!std::all_of(name.begin(), name.begin() + 5, [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (std::stoll(name.substr(0, 5)) > last) stale.push_back(entry.path());
  }
  // The new volumes are complete whatever happens here; a stale one that cannot be removed
  // stays as it was.
  for (const auto& path : stale) std::filesystem::remove(path, error);
}

}  // namespace leafloom

#include "conversion/BookConverter.h"

#include <algorithm>
#include <thread>

#include <sys/stat.h>

#include "conversion/ConversionRun.h"
#include "conversion/FrameSink.h"
#include "conversion/PageEncoder.h"
#include "conversion/PageWorkers.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

namespace leafloom {

namespace {

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

}  // namespace

int WorkerCount(const ConversionSettings& settings) {
  // Each worker holds a raster and a font face of its own; beyond a few dozen they only cost
  // memory.
  constexpr int kMostWorkers = 64;
  if (settings.Workers > 0) return std::min(settings.Workers, kMostWorkers);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : std::min(static_cast<int>(cores), kMostWorkers);
}

BookConverter::BookConverter(IConversionHost& host, const ConversionSettings& settings, const TFont& font,
                             const TextMetrics& metrics, std::unique_ptr<IFrameSink> sink)
    : host_(host),
      settings_(settings),
      metrics_(metrics),
      seconds_(SecondsPerPage(settings)),
      previews_(host.WantsPreviews()),
      processEvents_([this] { host_.ProcessPendingEvents(); }),
      sink_(std::move(sink)) {
  const PageOutput output{previews_ || !sink_->WantsEncodedPages(), sink_->WantsEncodedPages()};
  workers_ = std::make_unique<PageWorkers>(WorkerCount(settings_), [this, font, output] {
    return std::make_unique<PageEncoder>(settings_, font, output);
  });
}

BookConverter::~BookConverter() = default;

void BookConverter::Convert(const std::string& path) {
  try {
    ConvertPages(path);
  } catch (...) {
    // The workers and the sink serve the next book: nothing of this one may reach it.
    workers_->DropAll();
    sink_->Discard();
    throw;
  }
}

void BookConverter::ConvertPages(const std::string& path) {
  host_.BookStarted(path);
  path_ = path;
  volumes_ = 0;
  pagesAdded_ = 0;
  folder_ = VolumeFolder(path);
  perVolume_ = host_.PagesPerVolume();
  if (perVolume_ > 0 && !FolderExists(folder_)) CreateFolder(folder_);

  const std::string text = DecodeBookText(ReadWholeFile(path), settings_.Encoding);
  PageWorkers& workers = *workers_;
  LayOutAndPaginate(
      text, metrics_, LinesPerPage(metrics_.Height, metrics_.LineHeight),
      [this, &workers](const std::string& pageText, std::int64_t number, bool final) {
        auto page = std::make_unique<EncodedPage>();
        page->Text = pageText;
        page->Number = number;
        page->Final = final;
        workers.Submit(std::move(page));
        while (workers.InFlight() >= workers.Capacity()) WritePage(*workers.TakeOldest());
      },
      processEvents_);
  while (workers.InFlight() > 0) WritePage(*workers.TakeOldest());
}

std::string BookConverter::ExpectedTarget() const {
  return perVolume_ > 0 ? VolumeFileName(folder_, volumes_ + 1) : path_ + ".gif";
}

void BookConverter::WritePage(EncodedPage& page) {
  if (previews_ && page.Drawn) host_.PreviewChanged(page.Drawing);
  if (page.Error) std::rethrow_exception(page.Error);
  // The name is settled only when the volume ends; until then the file is started where the
  // setting read last would put it.
  sink_->AppendPage(page, ExpectedTarget());
  host_.PageAdded(++pagesAdded_);
  if (page.Final) {
    perVolume_ = host_.PagesPerVolume();
    CommitFile(ExpectedTarget());
    return;
  }
  host_.ShowPreview();
  perVolume_ = host_.PagesPerVolume();
  if (perVolume_ > 0 && page.Number % perVolume_ == 0) {
    ++volumes_;
    CommitFile(VolumeFileName(folder_, volumes_));
    host_.ProcessPendingEvents();
  }
}

void BookConverter::CommitFile(const std::string& target) {
  const std::int32_t frames = sink_->FrameCount();
  sink_->Commit(target);
  host_.FileWritten(target, frames, FileSize(target));
}

}  // namespace leafloom

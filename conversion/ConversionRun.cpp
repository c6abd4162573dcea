#include "conversion/ConversionRun.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include <sys/stat.h>

#include "colour/Reduction.h"
#include "conversion/PageEncoder.h"
#include "conversion/PageRaster.h"
#include "conversion/PageWorkers.h"
#include "conversion/TextLayout.h"
#include "gif/Document.h"
#include "gif/Extension.h"
#include "gif/GIFStreamWriter.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

namespace leafloom {

namespace {

std::unique_ptr<TGIFDocument> NewDocument(const ConversionSettings& settings) {
  auto document = std::make_unique<TGIFDocument>();
  document->ReductionChoice = settings.ReductionChoice;
  document->DitherChoice = settings.DitherChoice;
  document->QuantizerBits = settings.QuantizerBits;
  document->EncoderChoice = settings.EncoderChoice;
  return document;
}

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

void WriteDocument(IConversionHost& host, TGIFDocument& document, const std::string& path) {
  document.WriteToFile(path);
  host.FileWritten(path, document.FrameCount(), FileSize(path));
}

void AddPageExtensions(TGIFSubImage& frame, bool first, std::int32_t seconds) {
  if (first) {
    auto loop = std::make_unique<TGIFAppExtNSLoop>(&frame);
    loop->SetLoopCount(0);
    frame.Extensions().AppendExtension(std::move(loop));
  }
  auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
  control->SetFrameDelay(FrameDelayFor(seconds));
  frame.Extensions().AppendExtension(std::move(control));
}

bool EndsWithTxt(const std::string& path) {
  if (path.size() < 4) return false;
  const std::string tail = path.substr(path.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 't' && (tail[2] | 0x20) == 'x' &&
         (tail[3] | 0x20) == 't';
}

class BookConverter {
 public:
  BookConverter(IConversionHost& host, const ConversionSettings& settings, PageRaster& raster,
                const TextMetrics& metrics, std::int32_t seconds)
      : host_(host), settings_(settings), raster_(raster), metrics_(metrics),
        seconds_(seconds), processEvents_([this] { host_.ProcessPendingEvents(); }) {}

  void Convert(const std::string& path) {
    host_.BookStarted(path);
    path_ = path;
    volumes_ = 0;
    folder_ = VolumeFolder(path);
    if (host_.PagesPerVolume() > 0 && !FolderExists(folder_)) CreateFolder(folder_);
    document_ = NewDocument(settings_);

    std::vector<std::string> displayLines;
    {
      const std::vector<std::string> sourceLines =
          SplitLines(DecodeBookText(ReadWholeFile(path), settings_.Encoding));
      displayLines = LayOutDisplayLines(sourceLines, metrics_, processEvents_);
    }
    PaginateDisplayLines(
        displayLines, LinesPerPage(metrics_.Height, metrics_.LineHeight),
        [this](const std::string& text, std::int64_t number, bool final) {
          final ? FinalPage(text) : FullPage(text, number);
        },
        processEvents_);
  }

 private:
  void AddPage(const std::string& text) {
    raster_.ClearPage();
    raster_.DrawPageText(text);
    const TBitmap& preview = raster_.CopyToPreview();
    host_.PreviewChanged(preview);
    AddPageFrame(*document_, preview, seconds_);
    host_.PageAdded(++pagesAdded_);
  }

  void FullPage(const std::string& text, std::int64_t number) {
    AddPage(text);
    host_.ShowPreview();
    const std::int32_t perVolume = host_.PagesPerVolume();
    if (perVolume > 0 && number % perVolume == 0) {
      ++volumes_;
      WriteDocument(host_, *document_, VolumeFileName(folder_, volumes_));
      host_.ProcessPendingEvents();
      document_->ResetDocument();
      document_.reset();
      raster_.ClearPage();
      document_ = NewDocument(settings_);
    }
  }

  void FinalPage(const std::string& text) {
    AddPage(text);
    const std::string target = host_.PagesPerVolume() > 0
                                   ? VolumeFileName(folder_, volumes_ + 1)
                                   : path_ + ".gif";
    WriteDocument(host_, *document_, target);
    document_.reset();
    raster_.ClearPage();
  }

  IConversionHost& host_;
  const ConversionSettings& settings_;
  PageRaster& raster_;
  const TextMetrics& metrics_;
  const std::int32_t seconds_;
  const PendingEventsHook processEvents_;
  std::string path_;
  std::string folder_;
  std::int64_t volumes_ = 0;
  std::int64_t pagesAdded_ = 0;
  std::unique_ptr<TGIFDocument> document_;
};

// Writes every page as soon as it is encoded and keeps nothing of it afterwards, so that memory
// does not grow with the number of pages (only the book's text is held). Pages are encoded by
// the workers; pagination, volume decisions and writing stay here, in page order, so the files
// do not depend on how many workers there are.
class StreamingBookConverter {
 public:
  StreamingBookConverter(IConversionHost& host, const std::string& encoding, const TextMetrics& metrics,
                         std::int32_t seconds, PageWorkers& workers, bool previews)
      : host_(host), encoding_(encoding), metrics_(metrics), seconds_(seconds), workers_(workers),
        previews_(previews), processEvents_([this] { host_.ProcessPendingEvents(); }) {}

  void Convert(const std::string& path) {
    host_.BookStarted(path);
    path_ = path;
    volumes_ = 0;
    folder_ = VolumeFolder(path);
    perVolume_ = host_.PagesPerVolume();
    if (perVolume_ > 0 && !FolderExists(folder_)) CreateFolder(folder_);

    const std::string text = DecodeBookText(ReadWholeFile(path), encoding_);
    LayOutAndPaginate(
        text, metrics_, LinesPerPage(metrics_.Height, metrics_.LineHeight),
        [this](const std::string& pageText, std::int64_t number, bool final) {
          auto page = std::make_unique<EncodedPage>();
          page->Text = pageText;
          page->Number = number;
          page->Final = final;
          workers_.Submit(std::move(page));
          while (workers_.InFlight() >= workers_.Capacity()) WritePage(*workers_.TakeOldest());
        },
        processEvents_);
    while (workers_.InFlight() > 0) WritePage(*workers_.TakeOldest());
  }

 private:
  std::string ExpectedTarget() const {
    return perVolume_ > 0 ? VolumeFileName(folder_, volumes_ + 1) : path_ + ".gif";
  }

  void WritePage(EncodedPage& page) {
    if (previews_ && page.Drawn) host_.PreviewChanged(page.Preview);
    if (page.Error) std::rethrow_exception(page.Error);
    // The name is settled only when the volume ends; until then the file is started where the
    // setting read last would put it.
    if (!writer_) writer_ = std::make_unique<TGIFStreamWriter>(ExpectedTarget());
    AddPageExtensions(writer_->NextFrameExtensions(), writer_->FrameCount() == 0, seconds_);
    writer_->AppendFrame(page.Image);
    host_.PageAdded(++pagesAdded_);
    if (page.Final) {
      perVolume_ = host_.PagesPerVolume();
      CommitVolume(perVolume_ > 0 ? VolumeFileName(folder_, volumes_ + 1) : path_ + ".gif");
      return;
    }
    host_.ShowPreview();
    perVolume_ = host_.PagesPerVolume();
    if (perVolume_ > 0 && page.Number % perVolume_ == 0) {
      ++volumes_;
      CommitVolume(VolumeFileName(folder_, volumes_));
      host_.ProcessPendingEvents();
    }
  }

  void CommitVolume(const std::string& target) {
    const std::int32_t frames = writer_->FrameCount();
    writer_->Commit(target);
    writer_.reset();
    host_.FileWritten(target, frames, FileSize(target));
  }

  IConversionHost& host_;
  const std::string& encoding_;
  const TextMetrics& metrics_;
  const std::int32_t seconds_;
  PageWorkers& workers_;
  const bool previews_;
  const PendingEventsHook processEvents_;
  std::string path_;
  std::string folder_;
  std::int32_t perVolume_ = 0;
  std::int64_t volumes_ = 0;
  std::int64_t pagesAdded_ = 0;
  std::unique_ptr<TGIFStreamWriter> writer_;
};

bool StreamsFrames(const ConversionSettings& settings) {
  // Every reduction mode up to the two octree modes gives each frame a table of its own, so a
  // frame's bytes do not depend on the others; anything else takes the whole-document path.
  return !settings.KeepWholeDocument && settings.ReductionChoice <= OctreeWithSystemColors &&
         settings.DitherChoice <= BurkesDiffusion;
}

int WorkerCount(const ConversionSettings& settings) {
  // Each worker holds a raster and a font face of its own; beyond a few dozen they only cost
  // memory.
  constexpr int kMostWorkers = 64;
  if (settings.Workers > 0) return std::min(settings.Workers, kMostWorkers);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : std::min(static_cast<int>(cores), kMostWorkers);
}

}  // namespace

std::int32_t SecondsPerPage(const ConversionSettings& settings) {
  if (settings.CustomSeconds != 0) return settings.CustomSeconds;
  if (settings.FixedSeconds != 0) return settings.FixedSeconds;
  return 5;
}

std::uint16_t FrameDelayFor(std::int32_t seconds) {
  // The product is taken modulo 2^16 on purpose: 1000 seconds give 34464, -1 gives 65436.
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(seconds) * 100u);
}

std::string VolumeFolder(const std::string& sourcePath) {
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
  std::snprintf(number, sizeof number, "%.5lld", static_cast<long long>(volume));
  return folder + "/" + number + ".gif";
}

std::int32_t AddPageFrame(TGIFDocument& document, const TGraphic& page, std::int32_t seconds) {
  const std::int32_t index = document.AppendFrame(page);
  AddPageExtensions(*document.FrameAt(index), index == 0, seconds);
  return index;
}

void RunConversion(IConversionHost& host, const ConversionSettings& settings,
                   const TFont& windowFont) {
  const std::vector<std::string> files = host.ChooseFiles();
  PageRaster raster(settings.PhoneScreenWidth, settings.PhoneScreenHeight, windowFont);
  if (files.empty()) return;
  const TextMetrics metrics = raster.Measure();
  const std::int32_t seconds = SecondsPerPage(settings);
  raster.ClearPage();
  const std::size_t count = files.size();
  if (StreamsFrames(settings)) {
    const bool previews = host.WantsPreviews();
    PageWorkers workers(WorkerCount(settings), [&settings, &windowFont, previews] {
      return std::make_unique<PageEncoder>(settings, windowFont, previews);
    });
    for (std::size_t i = 0; i < count; ++i) {
      StreamingBookConverter book(host, settings.Encoding, metrics, seconds, workers, previews);
      book.Convert(files[i]);
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      BookConverter book(host, settings, raster, metrics, seconds);
      book.Convert(files[i]);
    }
  }
  host.ShowPreview();
  host.RunCompleted();
}

}  // namespace leafloom

#include "conversion/ConversionRun.h"

#include <cstdio>
#include <memory>

#include <sys/stat.h>

#include "conversion/PageRaster.h"
#include "conversion/TextLayout.h"
#include "gif/Document.h"
#include "gif/Extension.h"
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

void WriteDocument(IConversionHost& host, TGIFDocument& document, const std::string& path) {
  document.WriteToFile(path);
  struct stat info {};
  const std::int64_t bytes = ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
  host.FileWritten(path, document.FrameCount(), bytes);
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
  TGIFSubImage* frame = document.FrameAt(index);
  if (index == 0) {
    auto loop = std::make_unique<TGIFAppExtNSLoop>(frame);
    loop->SetLoopCount(0);
    frame->Extensions().AppendExtension(std::move(loop));
  }
  auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
  control->SetFrameDelay(FrameDelayFor(seconds));
  frame->Extensions().AppendExtension(std::move(control));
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
  for (std::size_t i = 0; i < count; ++i) {
    BookConverter book(host, settings, raster, metrics, seconds);
    book.Convert(files[i]);
  }
  host.ShowPreview();
  host.RunCompleted();
}

}  // namespace leafloom

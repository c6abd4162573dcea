#include "conversion/FrameSink.h"

#include <array>
#include <span>

#include "colour/Reduction.h"
#include "conversion/PageEncoder.h"
#include "gif/document/Document.h"
#include "gif/document/Extension.h"
#include "gif/document/SubImage.h"
#include "gif/screen/Optimizer.h"
#include "gif/stream/GIFStreamWriter.h"
#include "platform/Stream.h"

namespace leafloom {

namespace {

// The blocks in front of a page: the loop-for-ever block on the first frame, and the page's
// delay on every frame.
std::span<const ExtensionRecord> PageExtensions(bool first, std::int32_t seconds,
                                                std::array<ExtensionRecord, 2>& records) {
  LoopRecord loop;
  loop.LoopCount = 0;
  GraphicControlRecord control;
  control.Delay = FrameDelayFor(seconds);
  records[0] = loop;
  records[1] = control;
  return first ? std::span<const ExtensionRecord>(records)
               : std::span<const ExtensionRecord>(records).subspan(1);
}

std::int64_t PageExtensionBytes(bool first, std::int32_t seconds) {
  std::array<ExtensionRecord, 2> records;
  return ExtensionBytes(PageExtensions(first, seconds, records));
}

// The same blocks as items of a document's frame.
void AddPageExtensions(TGIFSubImage& frame, bool first, std::int32_t seconds) {
  std::array<ExtensionRecord, 2> records;
  for (const ExtensionRecord& record : PageExtensions(first, seconds, records))
    frame.Extensions().AppendRecord(record);
}

}  // namespace

std::uint16_t FrameDelayFor(std::int32_t seconds) {
  // The product is taken modulo 2^16 on purpose: 1000 seconds give 34464, -1 gives 65436.
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(seconds) * 100u);
}

std::int32_t AddPageFrame(TGIFDocument& document, const TGraphic& page, std::int32_t seconds) {
  const std::int32_t index = document.AppendFrame(page);
  AddPageExtensions(*document.FrameAt(index), index == 0, seconds);
  return index;
}

DocumentFrameSink::DocumentFrameSink(const TGIFDocumentSettings& settings, std::int32_t seconds,
                                     std::optional<OptimizeLevel> optimize)
    : settings_(settings), seconds_(seconds), optimize_(optimize) {}

DocumentFrameSink::~DocumentFrameSink() = default;

void DocumentFrameSink::AppendPage(EncodedPage& page, const std::string&) {
  if (!document_) {
    document_ = std::make_unique<TGIFDocument>();
    document_->Settings = settings_;
  }
  AddPageFrame(*document_, page.Drawing, seconds_);
}

std::int32_t DocumentFrameSink::FrameCount() const {
  return document_ ? document_->FrameCount() : 0;
}

std::int64_t DocumentFrameSink::FileSizeWith(EncodedPage& page) const {
  TGIFDocument trial;
  trial.Settings = settings_;
  if (document_) trial.CopyFrom(document_.get());
  // Copying a document leaves these two settings behind.
  trial.Settings.QuantizerBits = settings_.QuantizerBits;
  trial.Settings.EncoderChoice = settings_.EncoderChoice;
  AddPageFrame(trial, page.Drawing, seconds_);
  TMemoryStream bytes;
  trial.SaveToStream(bytes);
  return static_cast<std::int64_t>(bytes.Bytes().size());
}

void DocumentFrameSink::Commit(const std::string& path) {
  document_->WriteToFile(path);
  document_.reset();
  // A file the optimiser cannot make smaller, or show the same, stays as written.
  if (optimize_) OptimizeGifFile(path, *optimize_);
}

void DocumentFrameSink::Discard() { document_.reset(); }

StreamFrameSink::StreamFrameSink(std::int32_t seconds, bool shareFirstTable)
    : seconds_(seconds),
      shareFirstTable_(shareFirstTable),
      firstExtensionBytes_(PageExtensionBytes(true, seconds)),
      laterExtensionBytes_(PageExtensionBytes(false, seconds)) {}

StreamFrameSink::~StreamFrameSink() = default;

bool StreamFrameSink::SupportsSettings(const TGIFDocumentSettings& settings) {
  // Every reduction mode up to the two octree modes gives each frame a table of its own, so a
  // frame's bytes do not depend on the others.
  return settings.ReductionChoice <= OctreeWithSystemColors &&
         settings.DitherChoice <= BurkesDiffusion;
}

std::int64_t StreamFrameSink::FileSizeWith(EncodedPage& page) const {
  if (!writer_ || writer_->FrameCount() == 0)
    return TGIFStreamWriter::FirstFileSize(page.Image, firstExtensionBytes_);
  return writer_->FileSizeWith(page.Image, laterExtensionBytes_);
}

void StreamFrameSink::AppendPage(EncodedPage& page, const std::string& expectedPath) {
  if (!writer_) writer_ = std::make_unique<TGIFStreamWriter>(expectedPath, shareFirstTable_);
  std::array<ExtensionRecord, 2> records;
  writer_->AppendFrame(PageExtensions(writer_->FrameCount() == 0, seconds_, records), page.Image);
}

std::int32_t StreamFrameSink::FrameCount() const { return writer_ ? writer_->FrameCount() : 0; }

void StreamFrameSink::Commit(const std::string& path) {
  writer_->Commit(path);
  writer_.reset();
}

void StreamFrameSink::Discard() { writer_.reset(); }

}  // namespace leafloom

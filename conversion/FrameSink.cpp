#include "conversion/FrameSink.h"

#include "colour/Reduction.h"
#include "conversion/PageEncoder.h"
#include "gif/Document.h"
#include "gif/Extension.h"
#include "gif/GIFStreamWriter.h"
#include "gif/SubImage.h"
#include "platform/Stream.h"

namespace leafloom {

namespace {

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

std::int64_t PageExtensionBytes(bool first, std::int32_t seconds) {
  TGIFDocument document;
  TGIFSubImage frame(&document);
  AddPageExtensions(frame, first, seconds);
  TMemoryStream bytes;
  frame.Extensions().SaveToStream(bytes);
  return static_cast<std::int64_t>(bytes.Bytes().size());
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

DocumentFrameSink::DocumentFrameSink(const TGIFDocumentSettings& settings, std::int32_t seconds)
    : settings_(settings), seconds_(seconds) {}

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
    return TGIFStreamWriter::FirstFileSize(page.Image, firstExtensionBytes_, shareFirstTable_);
  return writer_->FileSizeWith(page.Image, laterExtensionBytes_);
}

void StreamFrameSink::AppendPage(EncodedPage& page, const std::string& expectedPath) {
  if (!writer_) writer_ = std::make_unique<TGIFStreamWriter>(expectedPath, shareFirstTable_);
  AddPageExtensions(writer_->NextFrameExtensions(), writer_->FrameCount() == 0, seconds_);
  writer_->AppendFrame(page.Image);
}

std::int32_t StreamFrameSink::FrameCount() const { return writer_ ? writer_->FrameCount() : 0; }

void StreamFrameSink::Commit(const std::string& path) {
  writer_->Commit(path);
  writer_.reset();
}

void StreamFrameSink::Discard() { writer_.reset(); }

}  // namespace leafloom

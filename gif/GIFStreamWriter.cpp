#include "gif/GIFStreamWriter.h"

#include <algorithm>
#include <cstring>

#include "gif/Document.h"
#include "gif/Header.h"
#include "gif/SubImage.h"
#include "platform/Checked.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

namespace leafloom {

bool EncodeFrameImage(TGIFSubImage& frame, TGIFEncodedImage& image) {
  const bool blank = frame.IsBlank();
  if (!blank && frame.LocalTable().ColorCount() == 0) return false;
  TMemoryStream bytes(std::move(image.Bytes));
  bytes.Clear();
  frame.SaveImageToStream(bytes);
  image.Bytes = bytes.TakeBytes();
  image.Version = frame.LocalTable().SortedByUse() ? Version89a : Version87a;
  image.IndexBits = frame.LocalIndexBits();
  image.Right = frame.FrameLeft() + frame.FrameWidth();
  image.Bottom = frame.FrameTop() + frame.FrameHeight();
  return true;
}

TGIFStreamWriter::TGIFStreamWriter(const std::string& expectedPath)
    : expectedPath_(expectedPath), host_(std::make_unique<TGIFDocument>()) {
  auto carrier = std::make_unique<TGIFSubImage>(host_.get());
  carrier_ = carrier.get();
  host_->AppendFrame(std::move(carrier));
  try {
    file_ = std::make_unique<TAtomicFileStream>(expectedPath);
    out_ = file_.get();
  } catch (const EFCreateError&) {
    // The final name may yet turn out to be another one; a failure to create that one is
    // reported when the file is committed, where a whole document would report it.
    memory_ = std::make_unique<TMemoryStream>();
    out_ = memory_.get();
  }
  const std::uint8_t placeholder[kStreamHeadBytes] = {};
  out_->WriteBuffer(placeholder, kStreamHeadBytes);
}

TGIFStreamWriter::~TGIFStreamWriter() = default;

void TGIFStreamWriter::AppendFrame(const TGIFEncodedImage& image) {
  TMemoryStream extensions;
  carrier_->Extensions().SaveToStream(extensions);
  const GIFFormatVersion version = std::max(carrier_->RequiredVersion(), image.Version);
  carrier_->Extensions().ClearItems();
  if (!extensions.Bytes().empty())
    out_->WriteBuffer(extensions.Bytes().data(), static_cast<std::int32_t>(extensions.Bytes().size()));
  if (!image.Bytes.empty()) out_->WriteBuffer(image.Bytes.data(), static_cast<std::int32_t>(image.Bytes.size()));
  version_ = std::max(version_, version);
  indexBits_ = std::max(indexBits_, image.IndexBits);
  // The logical screen grows around every frame, as placing a frame in a document does.
  width_ = std::max<std::int32_t>(width_, RangeChecked<std::uint16_t>(image.Right));
  height_ = std::max<std::int32_t>(height_, RangeChecked<std::uint16_t>(image.Bottom));
  ++frames_;
}

std::vector<std::uint8_t> TGIFStreamWriter::HeaderBytes() const {
  TGIFScreenDescriptor screen;
  screen.LogicalWidth = static_cast<std::uint16_t>(width_);
  screen.LogicalHeight = static_cast<std::uint16_t>(height_);
  // No global table: the colour resolution and size fields come from the deepest local table.
  screen.ScreenFlags = ScreenFlagsFor(false, false, indexBits_ - 1, indexBits_);
  TMemoryStream head;
  WriteStreamHead(head, version_, screen);
  return head.TakeBytes();
}

void TGIFStreamWriter::Commit(const std::string& finalPath) {
  const std::vector<std::uint8_t> head = HeaderBytes();
  const std::uint8_t trailer = TGIFTrailer::TrailerByte;
  out_->WriteBuffer(&trailer, 1);
  if (file_ && finalPath == expectedPath_) {
    file_->SetPosition(0);
    file_->WriteBuffer(head.data(), kStreamHeadBytes);
    file_->Commit();
    return;
  }
  TAtomicFileStream target(finalPath);
  target.WriteBuffer(head.data(), kStreamHeadBytes);
  if (memory_) {
    const std::vector<std::uint8_t>& bytes = memory_->Bytes();
    target.WriteBuffer(bytes.data() + kStreamHeadBytes, static_cast<std::int32_t>(bytes.size()) - kStreamHeadBytes);
  } else {
    file_->SetPosition(kStreamHeadBytes);
    std::vector<std::uint8_t> chunk(1 << 16);
    for (;;) {
      const std::int32_t n = file_->ReadBytes(chunk.data(), static_cast<std::int32_t>(chunk.size()));
      if (n <= 0) break;
      target.WriteBuffer(chunk.data(), n);
    }
  }
  target.Commit();
  file_.reset();
}

}  // namespace leafloom

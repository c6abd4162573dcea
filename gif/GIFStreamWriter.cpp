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

namespace {
constexpr std::int32_t kHeaderBytes = 6 + static_cast<std::int32_t>(sizeof(TGIFScreenDescriptor));
}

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
  const std::uint8_t placeholder[kHeaderBytes] = {};
  out_->WriteBuffer(placeholder, kHeaderBytes);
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
  if (version_ == NoVersion) RaiseGifError("Unsupported GIF version");
  std::vector<std::uint8_t> head(kHeaderBytes);
  std::memcpy(head.data(), version_ == Version89a ? "GIF89a" : "GIF87a", 6);
  TGIFScreenDescriptor screen;
  screen.LogicalWidth = static_cast<std::uint16_t>(width_);
  screen.LogicalHeight = static_cast<std::uint16_t>(height_);
  // No global table: the colour resolution and size fields come from the deepest local table.
  const std::int32_t depth = indexBits_ - 1;
  screen.ScreenFlags = static_cast<std::uint8_t>(((depth << 4) & 0x70) | ((indexBits_ - 1) & 7));
  std::memcpy(head.data() + 6, &screen, sizeof screen);
  return head;
}

void TGIFStreamWriter::Commit(const std::string& finalPath) {
  const std::vector<std::uint8_t> head = HeaderBytes();
  const std::uint8_t trailer = TGIFTrailer::TrailerByte;
  out_->WriteBuffer(&trailer, 1);
  if (file_ && finalPath == expectedPath_) {
    file_->SetPosition(0);
    file_->WriteBuffer(head.data(), kHeaderBytes);
    file_->Commit();
    return;
  }
  TAtomicFileStream target(finalPath);
  target.WriteBuffer(head.data(), kHeaderBytes);
  if (memory_) {
    const std::vector<std::uint8_t>& bytes = memory_->Bytes();
    target.WriteBuffer(bytes.data() + kHeaderBytes, static_cast<std::int32_t>(bytes.size()) - kHeaderBytes);
  } else {
    file_->SetPosition(kHeaderBytes);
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

/*
 * Writes a GIF file frame by frame. The constructor reserves a zeroed header area. Each
 * AppendFrame writes the pending extensions gathered on a blank carrier frame and then the frame's
 * pre-encoded image, and raises the running screen size, version and index bits. Commit appends
 * the trailer and overwrites the header from those values. With table sharing, the first frame's
 * table is written once as the global table, and identical later tables are dropped. Bytes go to a
 * temporary file, or to memory when that file cannot be created.
 */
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
  // The image's buffer is moved into the stream and taken back afterwards, so its storage is
  // reused from frame to frame.
  TMemoryStream bytes(std::move(image.Bytes));
  bytes.Clear();
  frame.SaveImageToStream(bytes);
  image.Bytes = bytes.TakeBytes();
  image.Version = frame.LocalTable().SortedByUse() ? Version89a : Version87a;
  image.IndexBits = frame.LocalIndexBits();
  // The table holds 2^IndexBits three-byte entries, so IndexBits 4 gives 3 << 4 = 48 bytes.
  image.TableBytes = !blank && frame.LocalTable().ColorCount() > 0 ? 3 << image.IndexBits : 0;
  image.Right = frame.FrameLeft() + frame.FrameWidth();
  image.Bottom = frame.FrameTop() + frame.FrameHeight();
  return true;
}

namespace {
constexpr std::size_t kDescriptorBytes = sizeof(TGIFImageDescriptor);
// Local table, sorted and table-size bits of the descriptor's flags.
constexpr std::uint8_t kLocalTableFlags = 0x80 | 0x20 | 0x07;
}  // namespace

TGIFStreamWriter::TGIFStreamWriter(const std::string& expectedPath, bool shareFirstTable)
    : expectedPath_(expectedPath),
      host_(std::make_unique<TGIFDocument>()),
      shareFirstTable_(shareFirstTable) {
  // The carrier lives inside the private document host_, which owns it; carrier_ is only a pointer
  // to it.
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
  // Zero bytes hold the header's place until Commit overwrites them, once every frame is known;
  // size_ counts them from the start.
  const std::uint8_t placeholder[kStreamHeadBytes] = {};
  Write(placeholder, kStreamHeadBytes);
}

TGIFStreamWriter::~TGIFStreamWriter() = default;

void TGIFStreamWriter::Write(const void* bytes, std::size_t count) {
  if (count == 0) return;
  out_->WriteBuffer(bytes, static_cast<std::int32_t>(count));
  size_ += static_cast<std::int64_t>(count);
}

bool TGIFStreamWriter::UsesGlobalTable(const TGIFEncodedImage& image) const {
  // Only the first frame with a table sets the global table. A later frame uses it only when its
  // table bytes, read just after the descriptor, equal the global table byte for byte and in
  // length.
  if (!shareFirstTable_ || image.TableBytes == 0) return false;
  if (frames_ == 0) return true;
  const auto table = image.Bytes.begin() + kDescriptorBytes;
  return std::equal(table, table + image.TableBytes, globalTable_.begin(), globalTable_.end());
}

void TGIFStreamWriter::AppendFrame(const TGIFEncodedImage& image) {
  TMemoryStream extensions;
  // The extensions are serialized, and the version they need is read, before the carrier is
  // cleared for the next frame.
  carrier_->Extensions().SaveToStream(extensions);
  const GIFFormatVersion version = std::max(carrier_->RequiredVersion(), image.Version);
  carrier_->Extensions().ClearItems();
  const bool global = UsesGlobalTable(image);
  if (global && frames_ == 0) {
    // The global table follows the logical screen, ahead of the first frame's extensions.
    globalTable_.assign(image.Bytes.begin() + kDescriptorBytes,
                        image.Bytes.begin() + kDescriptorBytes + image.TableBytes);
    globalBits_ = image.IndexBits;
    Write(globalTable_.data(), globalTable_.size());
  }
  Write(extensions.Bytes().data(), extensions.Bytes().size());
  if (global) {
    std::uint8_t descriptor[kDescriptorBytes];
    std::memcpy(descriptor, image.Bytes.data(), kDescriptorBytes);
    // Clearing the local-table, sorted and size bits of the descriptor's last byte makes the frame
    // use the global table. The local table bytes are then skipped.
    descriptor[kDescriptorBytes - 1] &= static_cast<std::uint8_t>(~kLocalTableFlags);
    Write(descriptor, kDescriptorBytes);
    const std::size_t data = kDescriptorBytes + static_cast<std::size_t>(image.TableBytes);
    Write(image.Bytes.data() + data, image.Bytes.size() - data);
  } else {
    Write(image.Bytes.data(), image.Bytes.size());
  }
  version_ = std::max(version_, version);
  indexBits_ = std::max(indexBits_, image.IndexBits);
  // The logical screen grows around every frame, as placing a frame in a document does.
  width_ = std::max<std::int32_t>(width_, RangeChecked<std::uint16_t>(image.Right));
  height_ = std::max<std::int32_t>(height_, RangeChecked<std::uint16_t>(image.Bottom));
  ++frames_;
}

std::int64_t TGIFStreamWriter::FileSizeWith(const TGIFEncodedImage& image,
                                            std::int64_t extensionBytes) const {
  const bool global = UsesGlobalTable(image);
  // The extra 1 is the trailer byte: with 100 bytes written, 20 bytes of extensions and a 500-byte
  // image, the complete file would be 621 bytes.
  std::int64_t size = size_ + extensionBytes + static_cast<std::int64_t>(image.Bytes.size()) + 1;
  // The first frame's table moves ahead of the frames; later frames leave it out.
  if (global && frames_ > 0) size -= image.TableBytes;
  return size;
}

std::int64_t TGIFStreamWriter::FirstFileSize(const TGIFEncodedImage& image,
                                             std::int64_t extensionBytes,
                                             bool /*shareFirstTable*/) {
  // Whether or not the table becomes the global one, it is written once.
  return kStreamHeadBytes + extensionBytes + static_cast<std::int64_t>(image.Bytes.size()) + 1;
}

std::vector<std::uint8_t> TGIFStreamWriter::HeaderBytes() const {
  TGIFScreenDescriptor screen;
  screen.LogicalWidth = static_cast<std::uint16_t>(width_);
  screen.LogicalHeight = static_cast<std::uint16_t>(height_);
  // Without a global table the colour resolution and size fields come from the deepest local
  // table.
  if (globalTable_.empty())
    screen.ScreenFlags = ScreenFlagsFor(false, false, indexBits_ - 1, indexBits_);
  else
    screen.ScreenFlags = ScreenFlagsFor(true, false, indexBits_ - 1, globalBits_);
  TMemoryStream head;
  WriteStreamHead(head, version_, screen);
  return head.TakeBytes();
}

void TGIFStreamWriter::Commit(const std::string& finalPath) {
  const std::vector<std::uint8_t> head = HeaderBytes();
  const std::uint8_t trailer = TGIFTrailer::TrailerByte;
  Write(&trailer, 1);
  // When the temporary file already has the wanted name, the header is written over the
  // placeholder in place and the file is committed. Otherwise a new file gets the header, followed
  // by the body that comes after the placeholder.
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
    target.WriteBuffer(bytes.data() + kStreamHeadBytes,
                       static_cast<std::int32_t>(bytes.size()) - kStreamHeadBytes);
  } else {
    file_->SetPosition(kStreamHeadBytes);
    // The temporary file is read back from just past the placeholder, in 65536-byte chunks, until
    // a read returns nothing.
    std::vector<std::uint8_t> chunk(1 << 16);
    for (;;) {
      const std::int32_t n =
          file_->ReadBytes(chunk.data(), static_cast<std::int32_t>(chunk.size()));
      if (n <= 0) break;
      target.WriteBuffer(chunk.data(), n);
    }
  }
  target.Commit();
  file_.reset();
}

}  // namespace leafloom

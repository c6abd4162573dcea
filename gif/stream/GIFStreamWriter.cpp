/*
 * Writes a GIF file frame by frame through a pending file: the constructor reserves a zeroed
 * placeholder for the stream head, and AppendFrame builds each frame in one reused memory stream
 * and writes it in one piece. That frame holds the global table (before the first frame, when
 * sharing applies), then the extensions, descriptor and image data. Each append raises the running
 * version, index bits and screen size, which Commit turns into the real head that replaces the
 * placeholder. FileSizeWith and FirstFileSize predict the finished size without writing anything.
 */
#include "gif/stream/GIFStreamWriter.h"

#include <algorithm>
#include <cstring>

#include "platform/Checked.h"
#include "platform/Errors.h"
#include "platform/PendingFile.h"
#include "platform/Stream.h"

namespace leafloom {

namespace {

// Two tables are the same in the stream when their padded forms are: the shorter one's missing
// entries are zero triples.
bool SameInStream(const ColorTableRecord& a, const ColorTableRecord& b) {
  // Tables of different index bits differ in the stream even when their entries agree; with equal
  // bits, a 3-entry table matches a 4-entry one whose fourth entry is a zero triple.
  if (a.IndexBits() != b.IndexBits()) return false;
  const std::span<const ColorTriple> longer =
      a.Entries.size() >= b.Entries.size() ? a.Entries : b.Entries;
  const std::span<const ColorTriple> shorter =
      a.Entries.size() >= b.Entries.size() ? b.Entries : a.Entries;
  if (!std::equal(shorter.begin(), shorter.end(), longer.begin())) return false;
  return std::all_of(longer.begin() + static_cast<std::ptrdiff_t>(shorter.size()), longer.end(),
                     [](const ColorTriple& t) { return t == ColorTriple{}; });
}

}  // namespace

std::int64_t TGIFEncodedImage::StreamBytes() const {
  if (Blank()) return 0;
  return kImageDescriptorBytes + TableRecord().StreamBytes() +
         static_cast<std::int64_t>(Data.size());
}

void EncodeImage(const ImageRecord& record, TGIFEncodedImage& image) {
  image.Place = record.Place;
  const std::span<const ColorTriple> table = record.LocalTable.Entries;
  image.Table.resize(table.size());
  if (!table.empty()) std::memcpy(image.Table.data(), table.data(), table.size_bytes());
  image.SortedTable = record.LocalTable.Sorted;
  // Moving the old Data buffer into the stream lets it reuse its capacity; Clear then drops the
  // previous frame's bytes.
  TMemoryStream data(std::move(image.Data));
  data.Clear();
  // A record of zero width, zero height or no indices leaves Data empty, which makes the image
  // Blank.
  if (record.Place.Width != 0 && record.Place.Height != 0 && !record.Indices.empty())
    WriteImageData(data, record);
  image.Data = data.TakeBytes();
}

std::int64_t ExtensionBytes(std::span<const ExtensionRecord> extensions) {
  TMemoryStream bytes;
  for (const ExtensionRecord& extension : extensions) WriteExtension(bytes, extension);
  return static_cast<std::int64_t>(bytes.Bytes().size());
}

TGIFStreamWriter::TGIFStreamWriter(const std::string& expectedPath, bool shareFirstTable)
    : file_(std::make_unique<PendingFile>(expectedPath)),
      frame_(std::make_unique<TMemoryStream>()),
      shareFirstTable_(shareFirstTable) {
  // The head's real bytes depend on every frame, so this zeroed placeholder holds its place, and
  // size_ counts it from the start.
  Write(std::vector<std::uint8_t>(kStreamHeadBytes, 0));
}

TGIFStreamWriter::~TGIFStreamWriter() = default;

void TGIFStreamWriter::Write(const std::vector<std::uint8_t>& bytes) {
  file_->Write(bytes);
  size_ += static_cast<std::int64_t>(bytes.size());
}

bool TGIFStreamWriter::UsesGlobalTable(const TGIFEncodedImage& image) const {
  if (!shareFirstTable_ || image.Blank() || image.Table.empty()) return false;
  // The first frame with a table defines the global one; later frames share it only when their
  // padded table matches it.
  if (frames_ == 0) return true;
  return SameInStream(image.TableRecord(), ColorTableRecord{globalTable_, false});
}

void TGIFStreamWriter::AppendFrame(std::span<const ExtensionRecord> extensions,
                                   const TGIFEncodedImage& image) {
  const bool global = UsesGlobalTable(image);
  TMemoryStream& frame = *frame_;
  frame.Clear();
  if (global && frames_ == 0) {
    // The global table follows the logical screen, ahead of the first frame's extensions.
    globalTable_ = image.Table;
    WriteColorTable(frame, ColorTableRecord{globalTable_, false});
  }
  for (const ExtensionRecord& extension : extensions) WriteExtension(frame, extension);
  if (!image.Blank()) {
    ImageRecord descriptor;
    descriptor.Place = image.Place;
    if (!global) descriptor.LocalTable = image.TableRecord();
    WriteImageDescriptor(frame, descriptor);
    frame.WriteBuffer(image.Data.data(), static_cast<std::int32_t>(image.Data.size()));
  }
  Write(frame.Bytes());

  const GIFFormatVersion version =
      std::max(extensions.empty() ? Version87a : Version89a, image.Version());
  version_ = std::max(version_, version);
  indexBits_ = std::max(indexBits_, image.IndexBits());
  // The logical screen grows around every frame, as placing a frame in a document does.
  const ImagePlacement& place = image.Place;
  // The right and bottom edges go through RangeChecked<std::uint16_t> because Commit writes the
  // screen size into 16-bit fields.
  width_ = std::max<std::int32_t>(width_, RangeChecked<std::uint16_t>(place.Left + place.Width));
  height_ = std::max<std::int32_t>(height_, RangeChecked<std::uint16_t>(place.Top + place.Height));
  ++frames_;
}

std::int64_t TGIFStreamWriter::FileSizeWith(const TGIFEncodedImage& image,
                                            std::int64_t extensionBytes) const {
  // The added 1 is the trailer byte Commit writes; size_ already includes the head placeholder.
  std::int64_t size = size_ + extensionBytes + image.StreamBytes() + 1;
  // The first frame's table moves ahead of the frames; later frames leave it out.
  if (UsesGlobalTable(image) && frames_ > 0) size -= image.TableRecord().StreamBytes();
  return size;
}

std::int64_t TGIFStreamWriter::FirstFileSize(const TGIFEncodedImage& image,
                                             std::int64_t extensionBytes) {
  // Whether or not the table becomes the global one, it is written once.
  return kStreamHeadBytes + extensionBytes + image.StreamBytes() + 1;
}

void TGIFStreamWriter::Commit(const std::string& finalPath) {
  LogicalScreenRecord screen;
  screen.Width = static_cast<std::uint16_t>(width_);
  screen.Height = static_cast<std::uint16_t>(height_);
  // Without a global table the colour resolution and size fields come from the deepest local
  // table.
  screen.ColorDepth = indexBits_ - 1;
  screen.IndexBitsWithoutTable = indexBits_;
  screen.GlobalTable = ColorTableRecord{globalTable_, false};
  TMemoryStream head;
  WriteStreamHead(head, version_, screen);
  Write(std::vector<std::uint8_t>{kTrailerByte});
  // Only the first kStreamHeadBytes of the head are passed, the size of the placeholder; the
  // global table that WriteStreamHead may append was already written with the first frame.
  file_->Commit(finalPath, std::span(head.Bytes()).first(kStreamHeadBytes));
  file_.reset();
}

}  // namespace leafloom

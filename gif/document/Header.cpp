/*
 * Reads, rebuilds and writes the front of a GIF stream, and reads its trailer byte. The header
 * owns the global colour table and a packed screen descriptor. LoadFromStream passes the head
 * through GIFRecordReader into LoadRecord. SaveToStream first recomputes the stored flags from the
 * document, then writes Record(). Colour depth and table size for writing come from the owning
 * document when there is one, else from the global table alone.
 */
#include "gif/document/Header.h"

#include <bit>

#include "gif/document/Document.h"
#include "gif/stream/Encoder.h"
#include "gif/stream/RecordReader.h"
#include "platform/Errors.h"

namespace leafloom {

// The packed descriptor holds its 16-bit width and height in GIF's little-endian order, so a
// big-endian build would hold them swapped.
static_assert(std::endian::native == std::endian::little,
              "records are held in their stream layout");

TGIFHeader::TGIFHeader(TGIFDocument* owner)
    : TGIFItem(owner), globalTable_(std::make_unique<TGIFGlobalColorMap>(this)) {
  ResetHeader();
}

TGIFHeader::~TGIFHeader() { globalTable_.reset(); }

void TGIFHeader::ResetHeader() {
  globalTable_->DropAllEntries();
  screen_ = TGIFScreenDescriptor{};
}

void TGIFHeader::CopyFrom(const TPersistent* source) {
  if (const auto* header = dynamic_cast<const TGIFHeader*>(source)) {
    // Copying onto itself would make the table copy from itself, so the header returns unchanged.
    if (header == this) return;
    globalTable_->CopyFrom(header->globalTable_.get());
    screen_ = header->screen_;
    return;
  }
  if (const auto* table = dynamic_cast<const TGIFColorMap*>(source)) {
    // A bare colour table leaves a zeroed descriptor: width, height, backdrop and aspect all
    // become 0.
    ResetHeader();
    globalTable_->CopyFrom(table);
    return;
  }
  RaiseCannotAssign(source);
}

TColorValue TGIFHeader::BackdropColor() { return globalTable_->ColorAt(screen_.BackdropIndex); }

std::uint8_t TGIFHeader::ComputeScreenFlags() {
  TGIFDocument* document = OwnerDocument();
  const bool hasTable = globalTable_->ColorCount() > 0;
  const std::int32_t depth =
      document != nullptr ? document->DocumentColorDepth() : GlobalColorDepth();
  std::int32_t bits = globalTable_->IndexBits();
  // With no global table, the size bits follow the document, matching the IndexBitsWithoutTable
  // that Record() writes.
  if (!hasTable) bits = document != nullptr ? document->DocumentIndexBits() : GlobalIndexBits();
  screen_.ScreenFlags =
      ScreenFlagsFor(hasTable, hasTable && globalTable_->SortedByUse(), depth, bits);
  return screen_.ScreenFlags;
}

LogicalScreenRecord TGIFHeader::Record() const {
  const TGIFDocument* document = OwnerDocument();
  LogicalScreenRecord screen;
  screen.Width = screen_.LogicalWidth;
  screen.Height = screen_.LogicalHeight;
  screen.ColorDepth = document != nullptr ? document->DocumentColorDepth() : GlobalColorDepth();
  screen.IndexBitsWithoutTable =
      document != nullptr ? document->DocumentIndexBits() : GlobalIndexBits();
  screen.BackgroundIndex = screen_.BackdropIndex;
  screen.PixelAspect = screen_.PixelAspect;
  screen.GlobalTable = globalTable_->Record();
  return screen;
}

void TGIFHeader::SaveToStream(TStream& stream) {
  // Without a document the version is NoVersion, and the flags byte is left as it was loaded.
  const GIFFormatVersion version =
      OwnerDocument() != nullptr ? OwnerDocument()->DocumentVersion() : NoVersion;
  // The stored flags follow what is written.
  if (version != NoVersion) ComputeScreenFlags();
  WriteLogicalScreen(stream, version, Record());
}

void TGIFHeader::LoadFromStream(TStream& stream) {
  const std::int64_t start = stream.Position();
  GIFRecordReader reader(stream);
  LogicalScreenRecord screen;
  reader.ReadHead(screen);
  LoadRecord(screen);
  // The reader reads ahead; what follows the head is the caller's.
  stream.SetPosition(start + reader.Consumed());
}

void TGIFHeader::LoadRecord(const LogicalScreenRecord& screen) {
  screen_.LogicalWidth = screen.Width;
  screen_.LogicalHeight = screen.Height;
  const ColorTableRecord& global = screen.GlobalTable;
  // Builds the flags byte from the record's fields. For a present, unsorted table with ColorDepth
  // 7 and IndexBitsWithoutTable 8, it gives 0x80 | 0x70 | 0 | 0x07 = 0xF7.
  screen_.ScreenFlags =
      static_cast<std::uint8_t>((global.Present() ? 0x80 : 0) | (screen.ColorDepth << 4) |
                                (global.Sorted ? 0x08 : 0) | (screen.IndexBitsWithoutTable - 1));
  screen_.BackdropIndex = screen.BackgroundIndex;
  screen_.PixelAspect = screen.PixelAspect;
  globalTable_->LoadRecord(global);
}

void TGIFTrailer::SaveToStream(TStream& stream) { WriteTrailer(stream); }

void TGIFTrailer::LoadFromStream(TStream& stream) {
  std::uint8_t b = 0;
  // The byte is consumed whether or not it matches.
  if (stream.ReadBytes(&b, 1) == 1 && b != TrailerByte)
    ReportWarning(kWarningSeverity, "Invalid Image trailer");
}

}  // namespace leafloom

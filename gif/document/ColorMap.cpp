/*
 * Keeps a GIF colour table of at most 256 RGB triples in a heap array that grows in steps, and
 * keeps its owner in step with it. Edits that change the entries call the virtual TableChanged,
 * which the global variant turns into dropping the document's palette and the local variant into
 * dropping its frame's display palette. Sorting by use gathers per-index pixel counts through the
 * virtual CountUses, reorders the entries, renumbers pixels through RemapPixels and cuts off
 * unused colours. The global variant reaches pixels through its header's document, taking only
 * frames whose active table is this one. The local variant works on its own frame.
 */
#include "gif/document/ColorMap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gif/document/Document.h"
#include "gif/document/Extension.h"
#include "gif/document/Header.h"
#include "gif/document/SubImage.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Palette.h"

namespace leafloom {

TGIFColorMap::~TGIFColorMap() = default;

void TGIFColorMap::DropAllEntries() {
  entries_.reset();
  entryCapacity_ = 0;
  colorCount_ = 0;
  sortedByUse_ = false;
}

void TGIFColorMap::ReserveEntries(std::int32_t n) {
  if (n < entryCapacity_) return;
  // Rounds the request up: 1 to 16 entries get 16 slots, 17 get 32, 40 get 64, and no request gets
  // more than 256.
  std::int32_t capacity = n <= 16 ? 16 : (n + 31) / 32 * 32;
  capacity = std::min(capacity, 256);
  auto grown = std::make_unique<ColorTriple[]>(static_cast<std::size_t>(capacity));
  // Existing entries are copied across, so growing keeps every index pointing at the same colour.
  if (colorCount_ > 0)
    std::memcpy(grown.get(), entries_.get(),
                static_cast<std::size_t>(colorCount_) * sizeof(ColorTriple));
  entries_ = std::move(grown);
  entryCapacity_ = capacity;
}

std::int32_t TGIFColorMap::AppendColor(TColorValue color) {
  if (colorCount_ >= 256) RaiseGifError("Color table overflow");
  // The 256 check above keeps the slot written below inside the array, since ReserveEntries never
  // gives more than 256.
  if (colorCount_ >= entryCapacity_) ReserveEntries(colorCount_ + 1);
  const std::int32_t index = colorCount_;
  entries_[static_cast<std::size_t>(index)] = ColorToTriple(color);
  ++colorCount_;
  sortedByUse_ = false;
  TableChanged();
  return index;
}

std::int32_t TGIFColorMap::FindColor(TColorValue color) const {
  const ColorTriple wanted = ColorToTriple(color);
  if (sortedByUse_) {
    // The most used entries come first, so the search from the front ends soonest.
    for (std::int32_t i = 0; i < colorCount_; ++i)
      if (entries_[static_cast<std::size_t>(i)] == wanted) return i;
  } else {
    // Unsorted tables are searched from the back, so with duplicate colours the highest index
    // wins.
    for (std::int32_t i = colorCount_ - 1; i >= 0; --i)
      if (entries_[static_cast<std::size_t>(i)] == wanted) return i;
  }
  return -1;
}

std::int32_t TGIFColorMap::FindOrAppendColor(TColorValue color) {
  const std::int32_t index = FindColor(color);
  return index >= 0 ? index : AppendColor(color);
}

void TGIFColorMap::RemoveEntry(std::int32_t index) {
  if (index < 0 || index >= colorCount_) RaiseGifError("Invalid color index");
  --colorCount_;
  // The ranges overlap, hence memmove; every entry above the removed one moves down one index.
  std::memmove(entries_.get() + index, entries_.get() + index + 1,
               static_cast<std::size_t>(colorCount_ - index) * sizeof(ColorTriple));
  sortedByUse_ = false;
  TableChanged();
}

TColorValue TGIFColorMap::ColorAt(std::int32_t index) {
  if (index < 0 || index >= colorCount_) {
    // An out-of-range index only warns and falls back to entry 0; the error is raised only when
    // there is no entry at all.
    ReportWarning(kWarningSeverity, "Invalid color index");
    if (colorCount_ == 0) RaiseGifError("Color table is empty");
    index = 0;
  }
  return TripleToColor(entries_[static_cast<std::size_t>(index)]);
}

std::int32_t TGIFColorMap::IndexBits() const { return BitsForColorCount(colorCount_); }

void TGIFColorMap::LoadRecord(const ColorTableRecord& table) {
  DropAllEntries();
  const auto n = static_cast<std::int32_t>(table.Entries.size());
  if (n == 0) return;
  ReserveEntries(n);
  std::copy(table.Entries.begin(), table.Entries.end(), entries_.get());
  colorCount_ = n;
  // The sorted flag comes from the record, so FindColor's search direction follows what the record
  // says.
  sortedByUse_ = table.Sorted;
}

void TGIFColorMap::ReadTable(TStream& stream, std::int32_t n) {
  if (n < 0 || n > 256) throw ERangeError();
  DropAllEntries();
  ReserveEntries(n);
  // Reads three bytes per entry straight into the array; a short read raises, and n of 0 reads
  // nothing but still leaves an empty table.
  if (n > 0 && stream.ReadBytes(entries_.get(), n * 3) != n * 3)
    RaiseGifError("Premature end of data");
  colorCount_ = n;
}

void TGIFColorMap::CopyFrom(const TPersistent* source) {
  const auto* other = dynamic_cast<const TGIFColorMap*>(source);
  if (other == nullptr) RaiseCannotAssign(source);
  // Returning on self-assignment matters because DropAllEntries below would otherwise free the
  // very entries about to be copied.
  if (other == this) return;
  DropAllEntries();
  entryCapacity_ = other->entryCapacity_;
  colorCount_ = other->colorCount_;
  sortedByUse_ = other->sortedByUse_;
  if (entryCapacity_ > 0) {
    // The source's capacity is copied, not just its count, so the copy has the same spare room.
    entries_ = std::make_unique<ColorTriple[]>(static_cast<std::size_t>(entryCapacity_));
    std::memcpy(entries_.get(), other->entries_.get(),
                static_cast<std::size_t>(colorCount_) * sizeof(ColorTriple));
  }
  TableChanged();
}

void TGIFColorMap::TakeSystemPalette(const TPalette* palette) {
  DropAllEntries();
  if (palette == nullptr) return;
  PaletteEntry entries[256];
  const std::int32_t n = palette->GetEntries(0, 256, entries);
  if (n <= 0) return;
  ReserveEntries(n);
  for (std::int32_t i = 0; i < n; ++i)
    entries_[static_cast<std::size_t>(i)] =
        ColorTriple{entries[i].Red, entries[i].Green, entries[i].Blue};
  colorCount_ = n;
  TableChanged();
}

void TGIFColorMap::TakeQuadTable(const RGBQuad* quads, std::int32_t n) {
  DropAllEntries();
  if (n <= 0) return;
  if (n > 256) throw ERangeError();
  ReserveEntries(n);
  for (std::int32_t i = 0; i < n; ++i)
    entries_[static_cast<std::size_t>(i)] =
        ColorTriple{quads[i].Red, quads[i].Green, quads[i].Blue};
  colorCount_ = n;
  TableChanged();
}

void TGIFColorMap::TakeDeviceColorTable(const TBitmap& raster) {
  DropAllEntries();
  const std::vector<RGBQuad>& table = raster.ColorTable();
  // The colour table is capped at 256 because TakeQuadTable throws ERangeError for more.
  TakeQuadTable(table.data(), static_cast<std::int32_t>(std::min<std::size_t>(table.size(), 256)));
  TableChanged();
}

std::unique_ptr<TPalette> TGIFColorMap::MakeSystemPalette() const {
  if (colorCount_ == 0) return nullptr;
  std::vector<PaletteEntry> entries(static_cast<std::size_t>(colorCount_));
  for (std::int32_t i = 0; i < colorCount_; ++i) {
    const ColorTriple& t = entries_[static_cast<std::size_t>(i)];
    entries[static_cast<std::size_t>(i)] = PaletteEntry{t.Red, t.Green, t.Blue, kNoCollapse};
  }
  return std::make_unique<TPalette>(std::move(entries));
}

void TGIFColorMap::AddUses(TColorHistogram& histogram, const std::uint8_t* pixels,
                           std::int32_t count) const {
  if (pixels == nullptr) return;
  // Each pixel byte is a table index; its record's count goes up by one.
  for (std::int32_t i = 0; i < count; ++i) ++histogram[pixels[i]].Count;
}

namespace {

// Sorts by falling use count. Records with equal counts may change places; the exact order
// of such records is part of the output, so the partitioning must stay as it is.
void SortHistogram(ColorUse* records, std::int32_t lo, std::int32_t hi) {
  std::int32_t i;
  do {
    i = lo;
    std::int32_t j = hi;
    // Hoare partitioning around the middle record's count, with the comparisons turned round so
    // that larger counts go left.
    const std::int32_t pivot = records[(lo + hi) / 2].Count;
    do {
      while (records[i].Count > pivot) ++i;
      while (records[j].Count < pivot) --j;
      if (i <= j) {
        std::swap(records[i], records[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // Only the left part recurses; the right part is taken by the outer loop with lo moved to i.
    if (lo < j) SortHistogram(records, lo, j);
    lo = i;
  } while (i < hi);
}

}  // namespace

bool TGIFColorMap::SortEntriesByUse() {
  if (colorCount_ <= 1) return false;
  // The flag is set before the early return below, so a table already in order is still searched
  // from the front by FindColor.
  sortedByUse_ = true;
  TColorHistogram histogram{};
  for (std::int32_t i = 0; i < colorCount_; ++i)
    histogram[static_cast<std::size_t>(i)] = ColorUse{0, i};
  CountUses(histogram);
  SortHistogram(histogram.data(), 0, colorCount_ - 1);

  bool changed = false;
  for (std::int32_t k = 0; k < colorCount_; ++k)
    if (histogram[static_cast<std::size_t>(k)].Index != k) changed = true;
  // When no record moved, nothing is renumbered and no unused colours are cut off.
  if (!changed) return true;

  // The map takes an old index to its new position; indices at or above the colour count map to
  // themselves.
  TIndexMap map{};
  for (std::int32_t k = 0; k < 256; ++k)
    map[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
  // For example counts of 5, 9 and 0 for indices 0, 1 and 2 sort to indices 1, 0, 2, giving
  // map[1]=0, map[0]=1, map[2]=2.
  for (std::int32_t k = 0; k < colorCount_; ++k)
    map[static_cast<std::size_t>(histogram[static_cast<std::size_t>(k)].Index)] =
        static_cast<std::uint8_t>(k);
  // Pixels are renumbered with the same map the entries use below, so each pixel keeps its colour.
  RemapPixels(map);

  std::vector<ColorTriple> old(entries_.get(), entries_.get() + colorCount_);
  for (std::int32_t i = 0; i < colorCount_; ++i)
    entries_[map[static_cast<std::size_t>(i)]] = old[static_cast<std::size_t>(i)];
  // With counts falling, the first zero marks where unused colours begin; in the example above the
  // count drops from 3 to 2.
  for (std::int32_t k = 0; k < colorCount_; ++k) {
    if (histogram[static_cast<std::size_t>(k)].Count == 0) {
      colorCount_ = k;
      break;
    }
  }
  TableChanged();
  return true;
}

// ---- global table

TGIFGlobalColorMap::~TGIFGlobalColorMap() {
  // Calling TableChanged here makes the document drop its palette as this table goes away.
  DropAllEntries();
  TableChanged();
}

void TGIFGlobalColorMap::ReportWarning(std::uint8_t severity, const std::string& text) {
  if (ownerHeader_ != nullptr && ownerHeader_->OwnerDocument() != nullptr)
    ownerHeader_->OwnerDocument()->ReportWarning(this, severity, text);
}

void TGIFGlobalColorMap::CountUses(TColorHistogram& histogram) {
  TGIFDocument* document = ownerHeader_ ? ownerHeader_->OwnerDocument() : nullptr;
  if (document == nullptr) return;
  for (std::int32_t f = 0; f < document->FrameCount(); ++f) {
    TGIFSubImage* frame = document->FrameAt(f);
    // Only frames whose active table is this one add their pixels; other frames' indices refer to
    // other tables.
    if (&frame->ActiveTable() == this) AddUses(histogram, frame->Pixels(), frame->PixelBytes());
  }
}

void TGIFGlobalColorMap::RemapPixels(const TIndexMap& map) {
  TGIFDocument* document = ownerHeader_ ? ownerHeader_->OwnerDocument() : nullptr;
  if (document == nullptr) return;
  for (std::int32_t f = 0; f < document->FrameCount(); ++f) {
    TGIFSubImage* frame = document->FrameAt(f);
    if (&frame->ActiveTable() == this) frame->RemapPixels(map);
  }
}

bool TGIFGlobalColorMap::SortByUse() {
  TGIFDocument* document = ownerHeader_ ? ownerHeader_->OwnerDocument() : nullptr;
  // With no document or no frames there is nothing to count, so the table is left as it is.
  if (document == nullptr || document->FrameCount() == 0) return false;
  return SortEntriesByUse();
}

void TGIFGlobalColorMap::TableChanged() {
  TGIFDocument* document = ownerHeader_ ? ownerHeader_->OwnerDocument() : nullptr;
  // Any change drops the document's palette.
  if (document != nullptr) document->SetDocumentPalette(nullptr);
}

// ---- local table

TGIFLocalColorMap::~TGIFLocalColorMap() {
  DropAllEntries();
  TableChanged();
}

void TGIFLocalColorMap::ReportWarning(std::uint8_t severity, const std::string& text) {
  if (ownerFrame_ != nullptr && ownerFrame_->OwnerDocument() != nullptr)
    ownerFrame_->OwnerDocument()->ReportWarning(this, severity, text);
}

void TGIFLocalColorMap::CountUses(TColorHistogram& histogram) {
  // Without an owning frame there are no pixels, so all counts stay zero.
  if (ownerFrame_ != nullptr) AddUses(histogram, ownerFrame_->Pixels(), ownerFrame_->PixelBytes());
}

void TGIFLocalColorMap::RemapPixels(const TIndexMap& map) {
  if (ownerFrame_ != nullptr) ownerFrame_->RemapPixels(map);
}

void TGIFLocalColorMap::TableChanged() {
  if (ownerFrame_ != nullptr) ownerFrame_->ReplaceDisplayPalette(nullptr);
}

}  // namespace leafloom

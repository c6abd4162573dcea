#pragma once
// GIF colour tables: up to 256 entries of red, green, blue, written padded to a power of two.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "gif/stream/Records.h"
#include "gif/stream/Types.h"
#include "platform/Persistent.h"
#include "platform/Stream.h"

namespace leafloom {

class TBitmap;
class TPalette;
class TGIFHeader;
class TGIFSubImage;
struct RGBQuad;

/// Histogram record: how many pixels use an entry, and the entry's index before sorting.
struct ColorUse {
  std::int32_t Count = 0;
  std::int32_t Index = 0;
};
using TColorHistogram = std::array<ColorUse, 256>;
/// Element i is the new index of the entry that had index i.
using TIndexMap = std::array<std::uint8_t, 256>;

class TGIFColorMap : public TPersistent {
 public:
  TGIFColorMap() = default;
  ~TGIFColorMap() override;
  TGIFColorMap(const TGIFColorMap&) = delete;
  TGIFColorMap& operator=(const TGIFColorMap&) = delete;

  std::int32_t ColorCount() const { return colorCount_; }
  std::int32_t EntryCapacity() const { return entryCapacity_; }
  bool SortedByUse() const { return sortedByUse_; }
  /// The entries in use; valid until the table changes.
  const ColorTriple* Entries() const { return entries_.get(); }

  void DropAllEntries();
  /// Makes room for n entries: 16 for up to 16, otherwise a multiple of 32, at most 256.
  void ReserveEntries(std::int32_t n);
  /// Returns the new entry's index. Raises "Color table overflow" on a full table.
  std::int32_t AppendColor(TColorValue color);
  /// Index of an entry with exactly these colours, or -1 (the last match unless sorted by use).
  std::int32_t FindColor(TColorValue color) const;
  std::int32_t FindOrAppendColor(TColorValue color);
  /// Raises "Invalid color index" for an index outside the table.
  void RemoveEntry(std::int32_t index);
  /// Warns "Invalid color index" and falls back to entry 0 outside the table; raises
  /// "Color table is empty" when there is no entry at all.
  TColorValue ColorAt(std::int32_t index);
  std::int32_t IndexBits() const;
  /// Writes the entries followed by zero triples up to 2^IndexBits entries.
  void WriteTable(TStream& stream) const { WriteColorTable(stream, Record()); }
  /// The table as the stream holds it; valid until the table changes.
  ColorTableRecord Record() const {
    return ColorTableRecord{{entries_.get(), static_cast<std::size_t>(colorCount_)}, sortedByUse_};
  }
  /// Replaces the entries by n triples; raises "Premature end of data" on a short stream.
  void ReadTable(TStream& stream, std::int32_t n);
  /// Replaces the entries by a table as a stream held it (padding included), with its sort
  /// flag; no notification, as ReadTable.
  void LoadRecord(const ColorTableRecord& table);
  /// Copies another colour table; anything else raises "Cannot assign a %s to a %s".
  void CopyFrom(const TPersistent* source);
  void Assign(const TPersistent* source) override { CopyFrom(source); }

  void TakeSystemPalette(const TPalette* palette);
  void TakeQuadTable(const RGBQuad* quads, std::int32_t n);
  /// Takes up to 256 entries of the raster's colour table.
  void TakeDeviceColorTable(const TBitmap& raster);
  /// A palette with one entry per table entry (no-collapse flag), or none for an empty table.
  std::unique_ptr<TPalette> MakeSystemPalette() const;

  virtual void ReportWarning(std::uint8_t severity, const std::string& text) = 0;
  virtual void CountUses(TColorHistogram& histogram) = 0;
  virtual void RemapPixels(const TIndexMap& map) = 0;
  /// Reorders the entries by falling use, drops the unused ones at the end and remaps pixels.
  virtual bool SortByUse() = 0;
  virtual void TableChanged() = 0;

 protected:
  bool SortEntriesByUse();
  void AddUses(TColorHistogram& histogram, const std::uint8_t* pixels, std::int32_t count) const;

 private:
  std::unique_ptr<ColorTriple[]> entries_;
  std::int32_t colorCount_ = 0;
  std::int32_t entryCapacity_ = 0;
  bool sortedByUse_ = false;
};

/// The document's global table, owned by the header.
class TGIFGlobalColorMap : public TGIFColorMap {
 public:
  explicit TGIFGlobalColorMap(TGIFHeader* owner) : ownerHeader_(owner) {}
  ~TGIFGlobalColorMap() override;
  std::string ClassName() const override { return "TGIFGlobalColorMap"; }
  TGIFHeader* OwnerHeader() const { return ownerHeader_; }

  void ReportWarning(std::uint8_t severity, const std::string& text) override;
  void CountUses(TColorHistogram& histogram) override;
  void RemapPixels(const TIndexMap& map) override;
  bool SortByUse() override;
  void TableChanged() override;

 private:
  TGIFHeader* ownerHeader_;
};

/// A frame's own table.
class TGIFLocalColorMap : public TGIFColorMap {
 public:
  explicit TGIFLocalColorMap(TGIFSubImage* owner) : ownerFrame_(owner) {}
  ~TGIFLocalColorMap() override;
  std::string ClassName() const override { return "TGIFLocalColorMap"; }
  TGIFSubImage* OwnerFrame() const { return ownerFrame_; }

  void ReportWarning(std::uint8_t severity, const std::string& text) override;
  void CountUses(TColorHistogram& histogram) override;
  void RemapPixels(const TIndexMap& map) override;
  bool SortByUse() override { return SortEntriesByUse(); }
  void TableChanged() override;

 private:
  TGIFSubImage* ownerFrame_;
};

}  // namespace leafloom

#pragma once
// The two ends of a GIF stream: signature, version, logical screen and global colour table in
// front, and the trailer byte at the end.

#include <cstdint>
#include <memory>

#include "gif/document/ColorMap.h"
#include "gif/document/Item.h"
#include "gif/stream/Records.h"

namespace leafloom {

/// The logical screen descriptor as it stands in the stream.
#pragma pack(push, 1)
struct TGIFScreenDescriptor {
  std::uint16_t LogicalWidth = 0;
  std::uint16_t LogicalHeight = 0;
  std::uint8_t ScreenFlags = 0;  ///< 7 global table, 6-4 colour resolution, 3 sorted, 2-0 size
  std::uint8_t BackdropIndex = 0;
  std::uint8_t PixelAspect = 0;
};
#pragma pack(pop)
static_assert(sizeof(TGIFScreenDescriptor) == 7);

class TStream;

class TGIFHeader : public TGIFItem {
 public:
  explicit TGIFHeader(TGIFDocument* owner);
  ~TGIFHeader() override;
  std::string ClassName() const override { return "TGIFHeader"; }

  /// From a header: its table and screen descriptor; from a colour table: a reset header with
  /// that table; otherwise "Cannot assign a %s to a %s".
  void CopyFrom(const TPersistent* source) override;
  /// Raises "Unsupported GIF version" (nothing written) when the document has no frames.
  void SaveToStream(TStream& stream) override;
  /// Reads the head with GIFRecordReader::ReadHead (its messages, its leniency) and leaves the
  /// stream just after the global table.
  void LoadFromStream(TStream& stream) override;
  /// Takes the screen descriptor, its flags byte as the stream held it, and the global table.
  void LoadRecord(const LogicalScreenRecord& screen);

  void ResetHeader();
  TGIFScreenDescriptor& ScreenDescriptor() { return screen_; }
  const TGIFScreenDescriptor& ScreenDescriptor() const { return screen_; }
  TGIFGlobalColorMap& GlobalTable() { return *globalTable_; }
  const TGIFGlobalColorMap& GlobalTable() const { return *globalTable_; }
  TColorValue BackdropColor();
  std::int32_t GlobalIndexBits() const { return globalTable_->IndexBits(); }
  std::int32_t GlobalColorDepth() const { return GlobalIndexBits() - 1; }
  /// Rebuilds the flags byte from the colour tables of the whole document, stores and returns it.
  std::uint8_t ComputeScreenFlags();
  /// The logical screen and global table as the stream holds them, with the colour depth and
  /// table size of the whole document; valid until the header changes.
  LogicalScreenRecord Record() const;

 private:
  TGIFScreenDescriptor screen_;
  std::unique_ptr<TGIFGlobalColorMap> globalTable_;
};

class TGIFTrailer : public TGIFItem {
 public:
  static constexpr std::uint8_t TrailerByte = kTrailerByte;
  explicit TGIFTrailer(TGIFDocument* owner) : TGIFItem(owner) {}
  std::string ClassName() const override { return "TGIFTrailer"; }
  void SaveToStream(TStream& stream) override;
  /// Warns "Invalid Image trailer" for another byte; a missing byte passes silently.
  void LoadFromStream(TStream& stream) override;
};

}  // namespace leafloom

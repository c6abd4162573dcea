#pragma once
// A GIF stream as the images it shows: for each image, where its blocks start, the graphic
// control that belongs to it and its head; for the stream, the screen, the loop count and how
// it ended. Every reader of frames (the walkers, the document load, --info, the window's page
// count, the optimiser) reads through this one class, so that one file is never described one
// way and shown another. The rules are the browsers' (docs/ARCHITECTURE.md, "Reading a
// stream"):
// - a graphic control block belongs to the next image; a later one before that image replaces
//   it, other blocks between them (plain text, comment, application) leave it standing, and one
//   with no image after it belongs to nothing;
// - the loop count is the last loop block's, wherever it stands (none: the animation plays
//   once), since a player decides whether to start again only once it has read to the end;
// - the frames end at the trailer, at the end of the data, or at a byte that starts no block.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gif/stream/LZWDecoder.h"
#include "gif/stream/RecordReader.h"
#include "gif/stream/Records.h"

namespace leafloom {

class TStream;

/// How the frames of a stream ended.
enum class SequenceEnd : std::uint8_t {
  Open,       ///< not yet
  Trailer,    ///< at the trailer
  EndOfData,  ///< the stream stopped without one
  StrayByte,  ///< at a byte that starts no block (FrameSequence::StrayByte tells which)
};

class FrameSequence {
 public:
  /// Called with every extension block as it is read, in stream order, before the image it
  /// stands in front of; the record is borrowed for the call.
  using ExtensionSeen = std::function<void(const ExtensionRecord& record)>;

  /// Reads the head at once (raising what GIFRecordReader::ReadHead raises). The stream is
  /// borrowed; extensions are read by `rules`.
  explicit FrameSequence(TStream& stream, ReaderLimits limits = {}, ReaderWarnings warnings = {},
                         ExtensionRules rules = ExtensionRules::Lenient);
  FrameSequence(const FrameSequence&) = delete;
  FrameSequence& operator=(const FrameSequence&) = delete;

  GIFFormatVersion Version() const { return version_; }
  /// The version as the stream says it.
  const std::string& VersionText() const { return reader_.VersionText(); }
  /// The logical screen; its global table is kept here.
  const LogicalScreenRecord& Screen() const { return screen_; }
  /// Raises "Image too large: W x H pixels" for a screen of more pixels than the limits allow:
  /// for those that hold a screen.
  void RequireScreenWithinLimits() const;
  void OnExtension(ExtensionSeen seen) { seen_ = std::move(seen); }

  /// Reads on to the next image and its head (past the indices of the one before, when they
  /// were not read). False once the frames end (End() tells how). Raises what the reader
  /// raises.
  bool Next();
  /// The image Next() stopped at, from 0.
  std::int64_t Number() const { return number_; }
  /// Where its first block starts: the stream's position just after the image before it (or
  /// after the head).
  std::int64_t Start() const { return start_; }
  /// Its descriptor and local table, borrowed until the next call of Next().
  const ImageRecord& Image() const { return image_; }
  /// The graphic control block that belongs to it; null for none.
  const GraphicControlRecord* Control() const { return control_ ? &*control_ : nullptr; }
  /// The table its indices refer to: its own, or the global one (possibly empty).
  std::span<const ColorTriple> Table() const;
  /// Decodes its indices (see GIFRecordReader::ReadImageData); once per image.
  LZWStatus ReadIndices(LZWDecoder& decoder, std::span<std::uint8_t> indices, std::uint8_t fill);
  LZWStatus ReadIndices(LZWDecoder& decoder, std::vector<std::uint8_t>& indices, std::uint8_t fill);

  /// Reads past its indices without decoding them (raising what ReadIndices raises); false
  /// when the stream ends inside them.
  bool SkipIndices();

  /// The count of the last loop block read so far; none when none was.
  std::optional<std::uint16_t> LoopCount() const { return loopCount_; }
  SequenceEnd End() const { return end_; }
  /// With SequenceEnd::StrayByte: the byte.
  std::uint8_t StrayByte() const { return reader_.BlockByte(); }
  /// How the frames ended where it was not at the trailer, as a warning's words ("missing
  /// trailer", "stray byte 0x.. where a block should start: ..."); empty otherwise.
  std::string EndWarning() const;
  /// Bytes read from the stream so far.
  std::int64_t Consumed() const { return reader_.Consumed(); }

 private:
  GIFRecordReader reader_;
  const ReaderLimits limits_;
  const ExtensionRules rules_;
  ExtensionSeen seen_;
  GIFFormatVersion version_ = NoVersion;
  LogicalScreenRecord screen_;
  std::vector<ColorTriple> globalTable_;
  std::int64_t number_ = -1;
  std::int64_t start_ = 0;
  ImageRecord image_;
  std::optional<GraphicControlRecord> control_;
  bool indicesPending_ = false;
  std::optional<std::uint16_t> loopCount_;
  SequenceEnd end_ = SequenceEnd::Open;
};

}  // namespace leafloom

#pragma once
// Reading a GIF stream record by record, the reverse of the record writers (gif/stream/Records.h):
// the head, then one block at a time until the trailer. It reads ahead through a buffer of its own,
// so a whole file never has to be in memory, and it refuses what would not fit before
// allocating it. The records it hands out borrow its storage until the next call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gif/stream/LZWDecoder.h"
#include "gif/stream/Records.h"

namespace leafloom {

class TStream;

/// What keeps a reader's memory bounded whatever a file says.
struct ReaderLimits {
  /// The most pixels one image may have; a larger one is refused before anything is allocated.
  std::int64_t MostImagePixels = std::int64_t{1} << 28;
  /// The most bytes of text or application data one extension block keeps; the rest is read
  /// past with a warning.
  std::int64_t MostExtensionBytes = std::int64_t{1} << 20;
  /// The most bytes a whole document load may hold: a byte per pixel of its frames, and the
  /// extensions' data with a little for each block (a frame walker holds one frame at a time
  /// and needs no such bound).
  std::int64_t MostDocumentBytes = std::int64_t{1} << 30;
};

/// The block a stream goes on with.
enum class GIFBlock : std::uint8_t {
  Extension,  ///< 0x21: ReadExtension next
  Image,      ///< 0x2C: ReadImageHead, then ReadImageData
  Trailer,    ///< 0x3B
  EndOfData,  ///< no byte left
  Unknown,    ///< any other byte (BlockByte tells which)
};

/// How strictly ReadExtension holds a block to what the document model can keep.
enum class ExtensionRules : std::uint8_t {
  /// As browsers read: what cannot be used is read past, with a warning.
  Lenient,
  /// As a loaded document needs: a block of no known kind, an application block whose head is
  /// shorter than its identifier and a looping block with a cut sub-block raise.
  Strict,
};

/// Takes one data sub-block of a looping block into `loop`: a sub-block whose first byte's low
/// three bits are 1 holds the loop count, 2 the buffering size, anything else nothing. False,
/// with `loop` unchanged, when the sub-block is too short for its value.
bool TakeLoopSubBlock(LoopRecord& loop, std::span<const std::uint8_t> subBlock);

/// Receives the warnings of a reader: what it read past and went on after.
using ReaderWarnings = std::function<void(const std::string& text)>;

class GIFRecordReader {
 public:
  /// Reads from the stream's current position; the stream is borrowed.
  explicit GIFRecordReader(TStream& stream, ReaderLimits limits = {}, ReaderWarnings warnings = {});
  GIFRecordReader(const GIFRecordReader&) = delete;
  GIFRecordReader& operator=(const GIFRecordReader&) = delete;

  /// The signature, the version and the logical screen with its global table. The signature
  /// may be in any case and may follow four bytes of something else; the version text is
  /// not held against the stream (anything but "87a" reads as Version89a; VersionText tells
  /// what it said). Raises "Premature end of data" and "Invalid GIF signature".
  GIFFormatVersion ReadHead(LogicalScreenRecord& screen);
  const std::string& VersionText() const { return versionText_; }
  /// Reads the byte that starts the next block.
  GIFBlock NextBlock();
  std::uint8_t BlockByte() const { return blockByte_; }

  /// After GIFBlock::Extension: the label and the block's sub-blocks. Leniently, none, with
  /// the warning "Unknown extension type", for a label of no known kind (its sub-blocks are
  /// read past), and none with "Unsupported Application Extension block size" for an
  /// application block without its identifier. Strictly, these raise, and so does a looping
  /// block's sub-block too short for its value ("Invalid GIF data"). An application block
  /// whose first sub-block is longer than its identifier keeps the identifier's 11 bytes.
  /// Raises "Premature end of data" when the stream ends inside the block.
  std::optional<ExtensionRecord> ReadExtension(ExtensionRules rules = ExtensionRules::Lenient);
  /// After ReadExtension of an application block: the length of its first sub-block, the head
  /// that holds the identifier (11 in a well-formed block).
  std::uint8_t ApplicationHeadBytes() const { return applicationHeadBytes_; }

  /// After GIFBlock::Image: the descriptor and the local table; Indices empty, IndexBits the
  /// image data's minimum code size (read with the data). An image whose width or height is 0
  /// takes the logical screen's size, as browsers show it, with the warning "Image exceeds
  /// Logical Screen size". Raises "Premature end of data", and "Image too large: W x H
  /// pixels" beyond the limit.
  ImageRecord ReadImageHead();
  /// The image data of the image just read: decodes it into `indices` (width x height, rows in
  /// display order also when the image is interlaced), reads past what is left of its
  /// sub-blocks, and fills the pixels the data did not reach with `fill`. Returns how the code
  /// stream ended; a minimum code size outside 1 to 11 decodes nothing (BadCode). Raises
  /// "Premature end of data" only when the stream ends before the minimum code size byte: a
  /// stream that ends inside the data gives EndedEarly.
  LZWStatus ReadImageData(const ImageRecord& image, LZWDecoder& decoder,
                          std::vector<std::uint8_t>& indices, std::uint8_t fill);
  /// The same into indices the caller holds, exactly width x height of them.
  LZWStatus ReadImageData(const ImageRecord& image, LZWDecoder& decoder,
                          std::span<std::uint8_t> indices, std::uint8_t fill);

  /// Reads past the image data of the image just read without decoding it. Raises "Premature
  /// end of data" only when the stream ends before the minimum code size byte; false when it
  /// ends inside the data's sub-blocks.
  bool SkipImageData();

  /// Bytes consumed from the stream so far.
  std::int64_t Consumed() const { return consumed_; }

 private:
  /// Makes at least n bytes (n at most the buffer) readable at next_; false at the end of the
  /// stream with fewer.
  bool Ensure(std::size_t n);
  /// The next byte, or -1 at the end of the stream.
  std::int32_t TakeByte();
  void Take(void* out, std::size_t n);  // raises "Premature end of data"
  /// The table a screen's or an image's flags announce, read into `into`, which it borrows;
  /// `sortedBit` is where those flags say the table is sorted.
  ColorTableRecord TakeTable(std::vector<ColorTriple>& into, std::uint8_t flags,
                             std::uint8_t sortedBit);
  /// The next sub-block's payload, borrowed until the next read; false at the terminator or at
  /// the end of the stream (ended set).
  bool NextSubBlock(const std::uint8_t*& data, std::uint8_t& length, bool& ended);
  /// Reads past the sub-blocks up to the terminator; false when the stream ended first.
  bool SkipSubBlocks();
  /// Keeps sub-blocks as lines (comment, plain text) up to the limit.
  void ReadLines(std::vector<std::string>& lines);
  void Warn(const std::string& text) const;

  TStream& stream_;
  const ReaderLimits limits_;
  ReaderWarnings warnings_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::int64_t consumed_ = 0;
  bool streamEnded_ = false;
  std::uint8_t blockByte_ = 0;
  std::uint8_t applicationHeadBytes_ = 0;
  std::string versionText_;
  std::uint16_t screenWidth_ = 0;
  std::uint16_t screenHeight_ = 0;
  // What the records handed out borrow.
  std::vector<ColorTriple> globalTable_;
  std::vector<ColorTriple> localTable_;
  std::vector<std::string> lines_;
  std::vector<std::uint8_t> interlaced_;  // an interlaced image's rows in stream order
};

}  // namespace leafloom

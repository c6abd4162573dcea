#pragma once
// The records of a GIF stream as plain values, and the functions that write each of them
// exactly. Everything that writes GIF bytes goes through here: the document when it saves, the
// frame-by-frame writer and the page workers. Records borrow what they point at (tables,
// indices, text lines); the caller keeps it alive while the record is written.

#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "gif/stream/Types.h"

namespace leafloom {

class TStream;
class LZWChildTable;

/// One colour table entry in its stream form.
struct ColorTriple {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  friend bool operator==(const ColorTriple&, const ColorTriple&) = default;
};
static_assert(sizeof(ColorTriple) == 3);

/// A colour value (0x00BBGGRR) as a table entry, and back.
inline ColorTriple ColorToTriple(TColorValue color) {
  return ColorTriple{static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                     static_cast<std::uint8_t>(color >> 16)};
}
inline TColorValue TripleToColor(const ColorTriple& triple) {
  return TColorValue{triple.Red} | (TColorValue{triple.Green} << 8) |
         (TColorValue{triple.Blue} << 16);
}

/// The fewest bits (at least 1) that index count colours; 0 for none.
std::int32_t BitsForColorCount(std::int32_t count);

/// A colour table as it is written: the entries, then zero triples up to a power of two.
struct ColorTableRecord {
  std::span<const ColorTriple> Entries;
  /// Ordered by falling use; the stream's sort flag, which only 89a streams carry.
  bool Sorted = false;

  bool Present() const { return !Entries.empty(); }
  std::int32_t IndexBits() const {
    return BitsForColorCount(static_cast<std::int32_t>(Entries.size()));
  }
  /// Bytes the table takes in the stream, padding included.
  std::int32_t StreamBytes() const { return Present() ? 3 << IndexBits() : 0; }
};

/// The logical screen descriptor with the global table.
struct LogicalScreenRecord {
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  /// Bits per primary colour less one (0 to 7).
  std::int32_t ColorDepth = 0;
  /// The size field without a global table: index bits of the deepest local table.
  std::int32_t IndexBitsWithoutTable = 0;
  std::uint8_t BackgroundIndex = 0;
  std::uint8_t PixelAspect = 0;
  ColorTableRecord GlobalTable;
};

/// Where an image stands on the logical screen, and how its rows are stored.
struct ImagePlacement {
  std::uint16_t Left = 0;
  std::uint16_t Top = 0;
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  bool Interlaced = false;
  /// Descriptor bits 3 and 4, reserved; kept as a stream had them.
  std::uint8_t ReservedBits = 0;
};

/// An image: the descriptor, its local table and its indices, row after row.
struct ImageRecord {
  ImagePlacement Place;
  ColorTableRecord LocalTable;
  /// Width x height indices (in display row order; interlacing is done while coding).
  std::span<const std::uint8_t> Indices;
  /// The LZW minimum code size asked for (raised to 2) and the bound every index must be below.
  std::int32_t IndexBits = 0;
  std::int32_t ColorLimit = 0;
  TEncoderChoice Encoder = LZWEncoding;
  /// Empty, or for each pixel an index it may be coded as instead (where both show the same,
  /// as the transparent index does over an unchanged pixel).
  std::span<const std::uint8_t> Alternatives;
  /// 0, or the next free code at which the LZW table restarts (instead of where the plain
  /// coder's does). With Alternatives, the data is coded by ChoiceLZWEncoder; else with
  /// RestartAt, by TLZWEncoder restarting there; whatever Encoder says but run-length.
  std::int32_t RestartAt = 0;
  /// The most bytes of codes the data may take (before its sub-blocks' length bytes): coding
  /// raises ECodeTooLong beyond them.
  std::int64_t MostCodeBytes = std::numeric_limits<std::int64_t>::max();
};

/// An image's codes would take more bytes than its MostCodeBytes.
class ECodeTooLong : public std::exception {
 public:
  const char* what() const noexcept override { return "Code stream longer than allowed"; }
};

/// The graphic control extension.
struct GraphicControlRecord {
  std::uint8_t Disposal = 0;
  bool UserInput = false;
  bool Transparent = false;
  /// Hundredths of a second.
  std::uint16_t Delay = 0;
  std::uint8_t TransparentIndex = 0;
  /// Flag bits 5 to 7, reserved; kept as a stream had them.
  std::uint8_t ReservedBits = 0;
};

/// Application identifier (8 bytes) followed by the authentication code (3 bytes).
using TGIFAppIdentity = std::array<std::uint8_t, 11>;

/// The looping block ("NETSCAPE2.0", or "ANIMEXTS1.0" as some streams have it).
struct LoopRecord {
  TGIFAppIdentity Identity = NetscapeIdentity();
  /// Repetitions; 0 loops for ever.
  std::uint16_t LoopCount = 0;
  /// The buffering sub-block's size; 0 leaves that sub-block out.
  std::uint32_t BufferBytes = 0;

  static TGIFAppIdentity NetscapeIdentity();
};

/// Any other application block, its data sub-blocks as they stand (each length byte followed
/// by its bytes; the terminator is not part of them).
struct ApplicationRecord {
  TGIFAppIdentity Identity{};
  std::vector<std::uint8_t> SubBlocks;
};

/// A comment block: each line starts a new run of sub-blocks.
struct CommentRecord {
  std::span<const std::string> Lines;
};

/// Where a plain text block draws, in cells of the screen.
struct PlainTextGrid {
  std::uint16_t Left = 0;
  std::uint16_t Top = 0;
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  std::uint8_t CellWidth = 0;
  std::uint8_t CellHeight = 0;
  std::uint8_t ForegroundIndex = 0;
  std::uint8_t BackgroundIndex = 0;
};

/// A plain text block: its text grid and lines.
struct PlainTextRecord {
  PlainTextGrid Grid;
  std::span<const std::string> Lines;
};

using ExtensionRecord = std::variant<GraphicControlRecord, LoopRecord, ApplicationRecord,
                                     CommentRecord, PlainTextRecord>;

/// The size of the stream's head: signature, version and screen descriptor.
inline constexpr std::int32_t kStreamHeadBytes = 13;
/// The size of a graphic control extension.
inline constexpr std::int32_t kGraphicControlBytes = 8;
/// The size of an image descriptor.
inline constexpr std::int32_t kImageDescriptorBytes = 10;
/// The byte that ends a stream.
inline constexpr std::uint8_t kTrailerByte = 0x3B;

/// The screen descriptor's flags byte: global table present and sorted, colour depth and the
/// size field (index bits - 1).
std::uint8_t ScreenFlagsFor(bool globalTable, bool sorted, std::int32_t colorDepth,
                            std::int32_t indexBits);

// The writers. Each one writes exactly its record. Blocks of fixed layout go through the
// stream's plain write, whose count they do not examine; tables and image data go through the
// all-or-fail write ("Stream write error").

/// "GIF", the version and the screen descriptor, without the table. Raises "Unsupported GIF
/// version" for NoVersion, writing nothing.
void WriteStreamHead(TStream& stream, GIFFormatVersion version, const LogicalScreenRecord& screen);
/// The stream head, then the global table when there is one.
void WriteLogicalScreen(TStream& stream, GIFFormatVersion version,
                        const LogicalScreenRecord& screen);
/// The entries and their zero padding; nothing for an empty table.
void WriteColorTable(TStream& stream, const ColorTableRecord& table);
/// The descriptor's flags byte as WriteImage writes it.
std::uint8_t ImageFlagsFor(const ImageRecord& image);
/// The descriptor and the local table.
void WriteImageDescriptor(TStream& stream, const ImageRecord& image);
/// Descriptor, local table and image data. Raises GIFException "Color not in color table" at
/// the first index not below ColorLimit, and "Range check error" for more than 11 index bits.
/// The look-ahead and choice coders use `table` (borrowed) when given, so that a caller coding
/// many frames keeps one; the bytes are the same either way.
void WriteImage(TStream& stream, const ImageRecord& image, LZWChildTable* table = nullptr);
/// The image data alone: minimum code size, code sub-blocks and terminator.
void WriteImageData(TStream& stream, const ImageRecord& image, LZWChildTable* table = nullptr);
void WriteGraphicControl(TStream& stream, const GraphicControlRecord& control);
void WriteLoop(TStream& stream, const LoopRecord& loop);
void WriteApplication(TStream& stream, const ApplicationRecord& application);
/// The three parts of an application block: introducer, label, size and identity; then the
/// data sub-blocks of the loop block, or of any other block as they stand; each data part
/// ends with the terminator.
void WriteApplicationHead(TStream& stream, const TGIFAppIdentity& identity);
void WriteLoopData(TStream& stream, const LoopRecord& loop);
void WriteApplicationData(TStream& stream, std::span<const std::uint8_t> subBlocks);
void WriteComment(TStream& stream, const CommentRecord& comment);
void WritePlainText(TStream& stream, const PlainTextRecord& text);
void WriteExtension(TStream& stream, const ExtensionRecord& extension);
void WriteTrailer(TStream& stream);

/// Lines as data sub-blocks (at most 255 bytes each, each line starting a new one), then the
/// terminator. Empty lines write nothing.
void WriteTextSubBlocks(TStream& stream, std::span<const std::string> lines);

}  // namespace leafloom

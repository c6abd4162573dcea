/*
 * Turns each GIF record into its exact byte layout and writes it to a TStream. Fixed-layout blocks
 * are built in a small local array, with PutWord setting little-endian words, and are handed to
 * the stream in the pieces a reader meets them. Colour tables go through WriteBuffer. The combined
 * writers call the smaller ones in stream order: the head then the global table, and the
 * descriptor, local table and data for an image. WriteImageData picks one encoder per call and
 * leaves the coding to it.
 */
#include "gif/stream/Records.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "gif/stream/ChoiceLZWEncoder.h"
#include "gif/stream/LZWEncoder.h"
#include "gif/stream/LookaheadLZWEncoder.h"
#include "gif/stream/RLEEncoder.h"
#include "platform/Checked.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

namespace leafloom {

namespace {

// Two three-character versions back to back: WriteStreamHead copies the three bytes at 3 * (v -
// 1), so a version value of 1 takes the first and 2 the second.
constexpr char kVersions[] = "87a89a";
constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;

// Fixed blocks use the plain write and do not examine what the stream took.
void Put(TStream& stream, const void* bytes, std::int32_t count) {
  stream.WriteBytes(bytes, count);
}

void PutByte(TStream& stream, std::uint8_t value) { stream.WriteBytes(&value, 1); }

// Low byte first: 320 (0x0140) is stored as 0x40, 0x01.
void PutWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// Grows bits until 2^bits reaches count, capped at 31 so the shift cannot overflow: 5 colours give
// 3 (8 >= 5), and 1 or 2 colours give 1 because bits starts at 1.
std::int32_t BitsForColorCount(std::int32_t count) {
  if (count <= 0) return 0;
  std::int32_t bits = 1;
  while (bits < 31 && (std::int64_t{1} << bits) < count) ++bits;
  return bits;
}

TGIFAppIdentity LoopRecord::NetscapeIdentity() {
  TGIFAppIdentity identity{};
  std::memcpy(identity.data(), "NETSCAPE2.0", 11);
  return identity;
}

// Bit 7 marks a global table, bit 3 sorting (only with a table), bits 4 to 6 the colour depth and
// bits 0 to 2 the index bits less one; for example, a table of 3 index bits at depth 7, unsorted,
// gives 0x80 | 0x70 | 0x02 = 0xF2.
std::uint8_t ScreenFlagsFor(bool globalTable, bool sorted, std::int32_t colorDepth,
                            std::int32_t indexBits) {
  std::uint8_t flags = 0;
  if (globalTable) {
    flags |= 0x80;
    if (sorted) flags |= 0x08;
  }
  flags |= static_cast<std::uint8_t>((colorDepth << 4) & 0x70);
  flags |= static_cast<std::uint8_t>((indexBits - 1) & 7);
  return flags;
}

void WriteStreamHead(TStream& stream, GIFFormatVersion version, const LogicalScreenRecord& screen) {
  // Checked before any byte is built, so nothing reaches the stream for NoVersion.
  if (version == NoVersion) RaiseGifError("Unsupported GIF version");
  const ColorTableRecord& table = screen.GlobalTable;
  std::uint8_t head[kStreamHeadBytes] = {'G', 'I', 'F'};
  std::memcpy(head + 3, kVersions + 3 * (version - 1), 3);
  PutWord(head + 6, screen.Width);
  PutWord(head + 8, screen.Height);
  // Without a global table the size field still carries IndexBitsWithoutTable, and the sorted bit
  // is only set when a table is present.
  head[10] = ScreenFlagsFor(table.Present(), table.Present() && table.Sorted, screen.ColorDepth,
                            table.Present() ? table.IndexBits() : screen.IndexBitsWithoutTable);
  head[11] = screen.BackgroundIndex;
  head[12] = screen.PixelAspect;
  // Two writes, as the signature and the descriptor are two records of the stream.
  Put(stream, head, 6);
  Put(stream, head + 6, kStreamHeadBytes - 6);
}

void WriteLogicalScreen(TStream& stream, GIFFormatVersion version,
                        const LogicalScreenRecord& screen) {
  WriteStreamHead(stream, version, screen);
  WriteColorTable(stream, screen.GlobalTable);
}

void WriteColorTable(TStream& stream, const ColorTableRecord& table) {
  if (!table.Present()) return;
  const auto count = static_cast<std::int32_t>(table.Entries.size());
  stream.WriteBuffer(table.Entries.data(), count * 3);
  static constexpr std::uint8_t kZeroTriple[3] = {0, 0, 0};
  // Pads to the power of two the size field announces: 5 entries give IndexBits 3, so 8 slots and
  // 3 zero triples, 24 bytes in all, matching StreamBytes.
  const std::int32_t padding = (1 << table.IndexBits()) - count;
  for (std::int32_t i = 0; i < padding; ++i) stream.WriteBuffer(kZeroTriple, 3);
}

std::uint8_t ImageFlagsFor(const ImageRecord& image) {
  // Reserved bits 3 and 4 pass through as the record holds them; 0x40 is interlace, 0x80 the local
  // table, 0x20 its sort flag and the low three bits its index bits less one.
  auto flags = static_cast<std::uint8_t>(image.Place.ReservedBits & 0x18);
  if (image.Place.Interlaced) flags |= 0x40;
  if (image.LocalTable.Present()) {
    flags |= 0x80;
    if (image.LocalTable.Sorted) flags |= 0x20;
    flags |= static_cast<std::uint8_t>((image.LocalTable.IndexBits() - 1) & 7);
  }
  return flags;
}

void WriteImageDescriptor(TStream& stream, const ImageRecord& image) {
  std::uint8_t descriptor[kImageDescriptorBytes] = {kImageSeparator};
  const ImagePlacement& place = image.Place;
  PutWord(descriptor + 1, place.Left);
  PutWord(descriptor + 3, place.Top);
  PutWord(descriptor + 5, place.Width);
  PutWord(descriptor + 7, place.Height);
  descriptor[9] = ImageFlagsFor(image);
  Put(stream, descriptor, kImageDescriptorBytes);
  WriteColorTable(stream, image.LocalTable);
}

void WriteImage(TStream& stream, const ImageRecord& image, LZWChildTable* table) {
  WriteImageDescriptor(stream, image);
  WriteImageData(stream, image, table);
}

void WriteImageData(TStream& stream, const ImageRecord& image, LZWChildTable* table) {
  const ImagePlacement& place = image.Place;
  const std::int64_t pixels = std::int64_t{place.Width} * place.Height;
  // Empty Indices are allowed and reach the encoder as a null pointer; only a non-empty span
  // shorter than width x height is refused.
  if (!image.Indices.empty() && static_cast<std::int64_t>(image.Indices.size()) < pixels)
    throw std::logic_error("an image record with fewer indices than pixels");
  if (!image.Alternatives.empty() && static_cast<std::int64_t>(image.Alternatives.size()) < pixels)
    throw std::logic_error("an image record with fewer alternatives than pixels");
  std::unique_ptr<TGIFEncoder> encoder;
  // Order of choice: Alternatives win over everything; then a non-zero RestartAt gives the
  // restarting TLZWEncoder unless run-length is asked for, which ignores RestartAt; then
  // look-ahead; otherwise the plain TLZWEncoder.
  if (!image.Alternatives.empty())
    encoder = std::make_unique<ChoiceLZWEncoder>(image.Alternatives.data(), image.RestartAt, table);
  else if (image.RestartAt != 0 && image.Encoder != RunLengthEncoding)
    encoder = std::make_unique<TLZWEncoder>(static_cast<std::uint32_t>(image.RestartAt));
  else if (image.Encoder == RunLengthEncoding)
    encoder = std::make_unique<TRLEEncoder>();
  else if (image.Encoder == LookaheadLZWEncoding)
    encoder = std::make_unique<LookaheadLZWEncoder>(table);
  else
    encoder = std::make_unique<TLZWEncoder>();
  // A negative IndexBits is clamped to 0 before it narrows to a byte.
  encoder->CompressFrame(stream, static_cast<std::uint8_t>(std::max(image.IndexBits, 0)),
                         place.Width, place.Height, place.Interlaced,
                         image.Indices.empty() ? nullptr : image.Indices.data(), image.ColorLimit,
                         image.MostCodeBytes);
}

void WriteGraphicControl(TStream& stream, const GraphicControlRecord& control) {
  std::uint8_t block[kGraphicControlBytes] = {kExtensionIntroducer, 0xF9, 4};
  // Reserved bits go to 5 to 7, disposal to 2 to 4, user input to bit 1 and transparency to bit 0:
  // disposal 2 with transparency gives 0x09.
  block[3] =
      static_cast<std::uint8_t>(((control.ReservedBits & 7) << 5) | ((control.Disposal & 7) << 2) |
                                (control.UserInput ? 2 : 0) | (control.Transparent ? 1 : 0));
  PutWord(block + 4, control.Delay);
  block[6] = control.TransparentIndex;
  // The block terminator; the fixed size of 4 in block[2] covers bytes 3 to 6.
  block[7] = 0;
  // The label and the body are two writes, as a stream reader meets them.
  Put(stream, block, 2);
  Put(stream, block + 2, kGraphicControlBytes - 2);
}

void WriteApplicationHead(TStream& stream, const TGIFAppIdentity& identity) {
  const std::uint8_t head[2] = {kExtensionIntroducer, 0xFF};
  Put(stream, head, 2);
  // The block size of the identity that follows: 8 identifier bytes and 3 authentication bytes.
  PutByte(stream, 11);
  Put(stream, identity.data(), 11);
}

void WriteLoopData(TStream& stream, const LoopRecord& loop) {
  // The loop sub-block is length 3, id 1 and the count low byte first, so a count of 0 writes 3,
  // 1, 0, 0.
  std::uint8_t count[4] = {3, 1};
  PutWord(count + 2, loop.LoopCount);
  Put(stream, count, 4);
  // The buffering sub-block (length 5, id 2, a four-byte size) is written only when a size was
  // given.
  if (loop.BufferBytes != 0) {
    const std::uint32_t n = loop.BufferBytes;
    const std::uint8_t buffer[6] = {5,
                                    2,
                                    static_cast<std::uint8_t>(n),
                                    static_cast<std::uint8_t>(n >> 8),
                                    static_cast<std::uint8_t>(n >> 16),
                                    static_cast<std::uint8_t>(n >> 24)};
    Put(stream, buffer, 6);
  }
  PutByte(stream, 0);
}

void WriteApplicationData(TStream& stream, std::span<const std::uint8_t> bytes) {
  // Sub-block by sub-block, as they stand, so that a stream sees the same writes as from the
  // blocks' own list.
  std::size_t at = 0;
  // Walks the stored runs: each length byte is written as it stands, but the bytes copied after it
  // are clamped to what is left of the span, so the copy never reads past its end.
  while (at < bytes.size()) {
    const std::uint8_t n = bytes[at];
    const std::size_t take = std::min<std::size_t>(n, bytes.size() - at - 1);
    PutByte(stream, n);
    Put(stream, bytes.data() + at + 1, static_cast<std::int32_t>(take));
    at += 1 + take;
  }
  // The terminator is written even for empty data, giving a well-formed empty block.
  PutByte(stream, 0);
}

void WriteLoop(TStream& stream, const LoopRecord& loop) {
  WriteApplicationHead(stream, loop.Identity);
  WriteLoopData(stream, loop);
}

void WriteApplication(TStream& stream, const ApplicationRecord& application) {
  WriteApplicationHead(stream, application.Identity);
  WriteApplicationData(stream, application.SubBlocks);
}

void WriteTextSubBlocks(TStream& stream, std::span<const std::string> lines) {
  for (const std::string& line : lines) {
    const char* data = line.data();
    std::size_t left = line.size();
    // Splits each line into sub-blocks of at most 255 bytes: a 300-byte line becomes 255 then 45,
    // and an empty line never enters the loop.
    while (left > 0) {
      const auto chunk = static_cast<std::uint8_t>(std::min<std::size_t>(left, 255));
      Put(stream, &chunk, 1);
      Put(stream, data, chunk);
      data += chunk;
      left -= chunk;
    }
  }
  PutByte(stream, 0);
}

void WriteComment(TStream& stream, const CommentRecord& comment) {
  const std::uint8_t head[2] = {kExtensionIntroducer, 0xFE};
  Put(stream, head, 2);
  WriteTextSubBlocks(stream, comment.Lines);
}

void WritePlainText(TStream& stream, const PlainTextRecord& text) {
  const std::uint8_t head[2] = {kExtensionIntroducer, 0x01};
  Put(stream, head, 2);
  // The plain text grid's sub-block opens with its own length, 12, followed by four words and four
  // bytes.
  std::uint8_t grid[13] = {12};
  const PlainTextGrid& cells = text.Grid;
  PutWord(grid + 1, cells.Left);
  PutWord(grid + 3, cells.Top);
  PutWord(grid + 5, cells.Width);
  PutWord(grid + 7, cells.Height);
  grid[9] = cells.CellWidth;
  grid[10] = cells.CellHeight;
  grid[11] = cells.ForegroundIndex;
  grid[12] = cells.BackgroundIndex;
  Put(stream, grid, 13);
  WriteTextSubBlocks(stream, text.Lines);
}

void WriteExtension(TStream& stream, const ExtensionRecord& extension) {
  struct Writer {
    TStream& stream;
    void operator()(const GraphicControlRecord& r) const { WriteGraphicControl(stream, r); }
    void operator()(const LoopRecord& r) const { WriteLoop(stream, r); }
    void operator()(const ApplicationRecord& r) const { WriteApplication(stream, r); }
    void operator()(const CommentRecord& r) const { WriteComment(stream, r); }
    void operator()(const PlainTextRecord& r) const { WritePlainText(stream, r); }
  };
  // Dispatches on the alternative the variant holds, so each record kind reaches its own writer.
  std::visit(Writer{stream}, extension);
}

// Nothing checks that the trailer comes last; callers must write it after every block.
void WriteTrailer(TStream& stream) { PutByte(stream, kTrailerByte); }

}  // namespace leafloom

/*
 * Reads a GIF stream record by record from a 64 KiB buffer refilled out of TStream: ReadHead
 * first, then NextBlock per block, followed by ReadExtension, or by ReadImageHead and then
 * ReadImageData or SkipImageData. Sub-blocks are handed out as pointers into the buffer, good only
 * until the next read may move it, so each is copied or decoded before the next is asked for.
 * Damage either raises a GIF error or, where a record can still be built, goes to the warnings
 * callback and reading goes on; strict extension rules turn some of the latter into errors.
 */
#include "gif/stream/RecordReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "platform/Errors.h"
#include "platform/Stream.h"

namespace leafloom {

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

// Little-endian, as GIF stores its numbers: bytes 0x34 0x12 give 0x1234.
std::uint16_t Word(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

bool IsLoopIdentity(const TGIFAppIdentity& identity) {
  static constexpr char kAnimExts[] = "ANIMEXTS1.0";
  return identity == LoopRecord::NetscapeIdentity() ||
         std::memcmp(identity.data(), kAnimExts, 11) == 0;
}

[[noreturn]] void RaisePrematureEnd() { RaiseGifError("Premature end of data"); }

}  // namespace

bool TakeLoopSubBlock(LoopRecord& loop, std::span<const std::uint8_t> subBlock) {
  if (subBlock.empty()) return true;
  // The low three bits name the kind: 1 carries a loop count word, 2 a 32-bit little-endian buffer
  // size. Other kinds and an empty sub-block change nothing and count as valid; one too short for
  // its kind is refused and left unapplied.
  const std::uint8_t kind = subBlock[0] & 7;
  const std::size_t needs = kind == 1 ? 3 : kind == 2 ? 5 : 0;
  if (subBlock.size() < needs) return false;
  const std::uint8_t* data = subBlock.data();
  if (kind == 1) loop.LoopCount = Word(data + 1);
  if (kind == 2)
    loop.BufferBytes = std::uint32_t{data[1]} | (std::uint32_t{data[2]} << 8) |
                       (std::uint32_t{data[3]} << 16) | (std::uint32_t{data[4]} << 24);
  return true;
}

GIFRecordReader::GIFRecordReader(TStream& stream, ReaderLimits limits, ReaderWarnings warnings)
    : stream_(stream),
      limits_(limits),
      warnings_(std::move(warnings)),
      // Left unfilled: a short stream touches only the few pages it reads into, which counts
      // where readers are made per file and the files are small (the optimiser's fuzz target).
      buffer_(new std::uint8_t[kBufferBytes]) {}

void GIFRecordReader::Warn(const std::string& text) const {
  if (warnings_) warnings_(text);
}

bool GIFRecordReader::Ensure(std::size_t n) {
  if (end_ - next_ >= n) return true;
  if (streamEnded_) return false;
  // Keep what is left at the front and fill up behind it.
  std::memmove(buffer_.get(), buffer_.get() + next_, end_ - next_);
  end_ -= next_;
  next_ = 0;
  // Reads until n bytes are there; a read of 0 or less ends the stream for good.
  while (end_ < n && !streamEnded_) {
    const std::int32_t got =
        stream_.ReadBytes(buffer_.get() + end_, static_cast<std::int32_t>(kBufferBytes - end_));
    if (got <= 0)
      streamEnded_ = true;
    else
      end_ += static_cast<std::size_t>(got);
  }
  return end_ - next_ >= n;
}

std::int32_t GIFRecordReader::TakeByte() {
  // -1 at the end, else 0 to 255, so a zero byte is not taken for the end.
  if (!Ensure(1)) return -1;
  ++consumed_;
  return buffer_[next_++];
}

void GIFRecordReader::Take(void* out, std::size_t n) {
  if (!Ensure(n)) RaisePrematureEnd();
  std::memcpy(out, buffer_.get() + next_, n);
  next_ += n;
  consumed_ += static_cast<std::int64_t>(n);
}

ColorTableRecord GIFRecordReader::TakeTable(std::vector<ColorTriple>& into, std::uint8_t flags,
                                            std::uint8_t sortedBit) {
  into.clear();
  // Bit 0x80 says a table follows, of 2 << (low three bits) three-byte entries: 5 gives 64 colours
  // and 192 bytes. Without it `into` stays empty.
  if ((flags & 0x80) != 0) {
    into.resize(std::size_t{2} << (flags & 7));
    Take(into.data(), into.size() * 3);
  }
  return ColorTableRecord{into, (flags & sortedBit) != 0};
}

bool GIFRecordReader::NextSubBlock(const std::uint8_t*& data, std::uint8_t& length, bool& ended) {
  ended = false;
  // A zero length byte ends the sub-blocks with ended false; the stream's end sets ended.
  const std::int32_t n = TakeByte();
  if (n <= 0) {
    ended = n < 0;
    return false;
  }
  if (!Ensure(static_cast<std::size_t>(n))) {
    // The stream ends inside the sub-block: what is there still counts.
    length = static_cast<std::uint8_t>(end_ - next_);
    data = buffer_.get() + next_;
    consumed_ += static_cast<std::int64_t>(end_ - next_);
    next_ = end_;
    ended = true;
    // A partial sub-block still returns true if it has bytes; the next call then finds the end.
    return length > 0;
  }
  length = static_cast<std::uint8_t>(n);
  data = buffer_.get() + next_;
  next_ += static_cast<std::size_t>(n);
  consumed_ += n;
  return true;
}

bool GIFRecordReader::SkipSubBlocks() {
  const std::uint8_t* data = nullptr;
  std::uint8_t length = 0;
  bool ended = false;
  // True only when a zero length byte closed the blocks, false when the stream ran out first.
  while (NextSubBlock(data, length, ended)) {
  }
  return !ended;
}

GIFFormatVersion GIFRecordReader::ReadHead(LogicalScreenRecord& screen) {
  const auto isSignature = [this](std::size_t at) {
    // The letters are compared in either case; Ensure(at + 6) also makes sure the three version
    // bytes are there.
    return Ensure(at + 6) && std::toupper(buffer_[next_ + at]) == 'G' &&
           std::toupper(buffer_[next_ + at + 1]) == 'I' &&
           std::toupper(buffer_[next_ + at + 2]) == 'F';
  };
  if (!Ensure(6)) RaisePrematureEnd();
  // Some files carry four bytes of something else in front of the signature.
  if (!isSignature(0)) {
    if (!isSignature(4)) RaiseGifError("Invalid GIF signature");
    next_ += 4;
    consumed_ += 4;
  }
  std::uint8_t head[kStreamHeadBytes];
  // Signature and version, then the logical screen: width at 6, height at 8, flags at 10,
  // background at 11, aspect at 12.
  Take(head, kStreamHeadBytes);
  versionText_.assign(reinterpret_cast<const char*>(head + 3), 3);
  // The version is not held against a stream: one of another name reads as the newest.
  GIFFormatVersion version = Version89a;
  if (versionText_ == "87a") version = Version87a;
  const std::uint8_t flags = head[10];
  screen = LogicalScreenRecord{};
  screen.Width = Word(head + 6);
  screen.Height = Word(head + 8);
  // Flags: bits 4 to 6 the colour depth, the low three bits one less than the index bits, 0x08
  // sorted, 0x80 a global table.
  screen.ColorDepth = (flags >> 4) & 7;
  screen.IndexBitsWithoutTable = (flags & 7) + 1;
  screen.BackgroundIndex = head[11];
  screen.PixelAspect = head[12];
  screenWidth_ = screen.Width;
  screenHeight_ = screen.Height;
  screen.GlobalTable = TakeTable(globalTable_, flags, 0x08);
  return version;
}

GIFBlock GIFRecordReader::NextBlock() {
  const std::int32_t b = TakeByte();
  if (b < 0) return GIFBlock::EndOfData;
  blockByte_ = static_cast<std::uint8_t>(b);
  switch (b) {
    case 0x21:
      return GIFBlock::Extension;
    case 0x2C:
      return GIFBlock::Image;
    case 0x3B:
      return GIFBlock::Trailer;
    default:
      return GIFBlock::Unknown;
  }
}

void GIFRecordReader::ReadLines(std::vector<std::string>& lines) {
  lines.clear();
  std::int64_t kept = 0;
  bool warned = false;
  const std::uint8_t* data = nullptr;
  std::uint8_t length = 0;
  bool ended = false;
  while (NextSubBlock(data, length, ended)) {
    // A sub-block that would take the kept total past MostExtensionBytes is read and dropped, with
    // one warning for the record; a later, smaller one can still be kept.
    if (kept + length > limits_.MostExtensionBytes) {
      if (!warned) Warn("Extension block too long: the rest is left out");
      warned = true;
      continue;
    }
    lines.emplace_back(reinterpret_cast<const char*>(data), length);
    kept += length;
  }
  // Only a stream ending before the zero length byte raises.
  if (ended) RaisePrematureEnd();
}

std::optional<ExtensionRecord> GIFRecordReader::ReadExtension(ExtensionRules rules) {
  const bool strict = rules == ExtensionRules::Strict;
  const std::int32_t label = TakeByte();
  if (label < 0) RaisePrematureEnd();
  const std::uint8_t* data = nullptr;
  std::uint8_t length = 0;
  bool ended = false;
  switch (label) {
    case 0xF9: {
      GraphicControlRecord control;
      // Bytes a short first sub-block lacks stay 0: a 2-byte one gives a delay high byte and a
      // transparent index of 0.
      std::uint8_t body[4] = {};
      if (NextSubBlock(data, length, ended)) {
        if (length < 4) Warn("Premature end of data");
        std::memcpy(body, data, std::min<std::size_t>(length, 4));
        if (!SkipSubBlocks()) RaisePrematureEnd();
      } else if (ended) {
        RaisePrematureEnd();
      } else {
        Warn("Premature end of data");
      }
      // Bit 0 transparency, bit 1 user input, bits 2 to 4 disposal, bits 5 to 7 reserved; then the
      // delay word and the index.
      control.Transparent = (body[0] & 1) != 0;
      control.UserInput = (body[0] & 2) != 0;
      control.Disposal = static_cast<std::uint8_t>((body[0] >> 2) & 7);
      control.ReservedBits = static_cast<std::uint8_t>(body[0] >> 5);
      control.Delay = Word(body + 1);
      control.TransparentIndex = body[3];
      return control;
    }
    case 0xFE: {
      ReadLines(lines_);
      return CommentRecord{lines_};
    }
    case 0x01: {
      PlainTextRecord text;
      lines_.clear();
      // The first sub-block is the 12-byte grid, four words then four bytes; the lines follow in
      // later sub-blocks.
      std::uint8_t grid[12] = {};
      if (NextSubBlock(data, length, ended)) {
        if (length < 12) Warn("Premature end of data");
        std::memcpy(grid, data, std::min<std::size_t>(length, 12));
      } else if (ended) {
        RaisePrematureEnd();
      }
      text.Grid = PlainTextGrid{Word(grid), Word(grid + 2), Word(grid + 4), Word(grid + 6),
                                grid[8],    grid[9],        grid[10],       grid[11]};
      // length stays 0 when the first sub-block was the terminator, already consumed, so no lines
      // are read.
      if (length != 0) ReadLines(lines_);
      text.Lines = lines_;
      return text;
    }
    case 0xFF: {
      TGIFAppIdentity identity{};
      applicationHeadBytes_ = 0;
      if (!NextSubBlock(data, length, ended)) {
        if (ended) RaisePrematureEnd();
        if (strict) RaiseGifError("Unsupported Application Extension block size");
        Warn("Unsupported Application Extension block size");
        return std::nullopt;
      }
      applicationHeadBytes_ = length;
      // Heads under 10 bytes only warn unless strict; identity keeps zero bytes past those read.
      if (length < 10) {
        if (strict) RaiseGifError("Unsupported Application Extension block size");
        Warn("Unsupported Application Extension block size");
      }
      std::memcpy(identity.data(), data, std::min<std::size_t>(length, 11));
      // A 10-byte head is read as 11 bytes, the last one the next sub-block's length.
      if (length == 10 && Ensure(1)) identity[10] = buffer_[next_];
      if (IsLoopIdentity(identity)) {
        LoopRecord loop;
        loop.Identity = identity;
        // A refused sub-block raises only when strict; otherwise it is passed over and reading
        // goes on.
        while (NextSubBlock(data, length, ended))
          if (!TakeLoopSubBlock(loop, {data, length}) && strict) RaiseGifError("Invalid GIF data");
        if (ended) RaisePrematureEnd();
        return loop;
      }
      ApplicationRecord application;
      application.Identity = identity;
      bool warned = false;
      // Kept as length byte then data, so blocks of 3 and 5 bytes store 1 + 3 + 1 + 5 = 10 bytes;
      // the limit counts these stored bytes and drops any block that would pass it.
      while (NextSubBlock(data, length, ended)) {
        if (static_cast<std::int64_t>(application.SubBlocks.size()) + 1 + length >
            limits_.MostExtensionBytes) {
          if (!warned) Warn("Extension block too long: the rest is left out");
          warned = true;
          continue;
        }
        application.SubBlocks.push_back(length);
        application.SubBlocks.insert(application.SubBlocks.end(), data, data + length);
      }
      if (ended) RaisePrematureEnd();
      return application;
    }
    default:
      if (strict) RaiseGifError("Unknown extension type");
      Warn("Unknown extension type");
      if (!SkipSubBlocks()) RaisePrematureEnd();
      return std::nullopt;
  }
}

ImageRecord GIFRecordReader::ReadImageHead() {
  // The 0x2C byte that opens the descriptor was taken by NextBlock, hence one byte less.
  std::uint8_t descriptor[kImageDescriptorBytes - 1];
  Take(descriptor, sizeof descriptor);
  ImageRecord image;
  image.Place.Left = Word(descriptor);
  image.Place.Top = Word(descriptor + 2);
  image.Place.Width = Word(descriptor + 4);
  image.Place.Height = Word(descriptor + 6);
  // 0x80 a local table, 0x40 interlace, 0x20 sorted, 0x18 reserved, the low three bits the table
  // size.
  const std::uint8_t flags = descriptor[8];
  image.Place.Interlaced = (flags & 0x40) != 0;
  image.Place.ReservedBits = flags & 0x18;
  if (image.Place.Width == 0 || image.Place.Height == 0) {
    Warn("Image exceeds Logical Screen size");
    image.Place.Width = screenWidth_;
    image.Place.Height = screenHeight_;
  }
  // 64-bit, as 65535 x 65535 passes the 32-bit signed range.
  const std::int64_t pixels = std::int64_t{image.Place.Width} * image.Place.Height;
  if (pixels > limits_.MostImagePixels)
    RaiseGifError("Image too large: " + std::to_string(image.Place.Width) + " x " +
                  std::to_string(image.Place.Height) + " pixels");
  image.LocalTable = TakeTable(localTable_, flags, 0x20);
  return image;
}

LZWStatus GIFRecordReader::ReadImageData(const ImageRecord& image, LZWDecoder& decoder,
                                         std::vector<std::uint8_t>& indices, std::uint8_t fill) {
  indices.resize(std::size_t{image.Place.Width} * image.Place.Height);
  return ReadImageData(image, decoder, std::span<std::uint8_t>(indices), fill);
}

LZWStatus GIFRecordReader::ReadImageData(const ImageRecord& image, LZWDecoder& decoder,
                                         std::span<std::uint8_t> indices, std::uint8_t fill) {
  // The minimum code size goes to the decoder as read; if Start refuses it, the data is skipped
  // and every pixel gets fill.
  const std::int32_t codeSize = TakeByte();
  if (codeSize < 0) RaisePrematureEnd();
  const std::int32_t width = image.Place.Width, height = image.Place.Height;
  const auto pixels = static_cast<std::size_t>(std::int64_t{width} * height);
  if (indices.size() != pixels)
    throw std::logic_error("GIFRecordReader: an image buffer of the wrong size");
  // Interlaced rows come in four passes; they are decoded in stream order and then put in
  // place.
  if (image.Place.Interlaced) interlaced_.resize(pixels);
  const std::span<std::uint8_t> target =
      image.Place.Interlaced ? std::span<std::uint8_t>(interlaced_) : indices;

  LZWStatus status = LZWStatus::BadCode;
  std::size_t decoded = 0;
  const std::uint8_t* data = nullptr;
  std::uint8_t length = 0;
  bool ended = false;
  if (decoder.Start(codeSize, target)) {
    bool more = true;
    while (more && NextSubBlock(data, length, ended)) more = decoder.Feed({data, length});
    if (!more && !ended) ended = !SkipSubBlocks();
    status = decoder.Finish();
    decoded = decoder.Decoded();
  } else {
    ended = !SkipSubBlocks();
  }
  (void)ended;  // a stream that ends here shows at the next block
  // Pixels the decoder never reached get fill; min caps a count beyond the image.
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(std::min(decoded, pixels)), target.end(),
            fill);

  // An image of no pixels (a width of 0 with rows) has no rows to move.
  if (image.Place.Interlaced && pixels != 0) {
    // Pass 1 takes every eighth row from 0, pass 2 every eighth from 4, pass 3 every fourth from
    // 2, pass 4 every other from 1: 5 rows arrive as 0, 4, 2, 1, 3.
    static constexpr std::int32_t kStart[4] = {0, 4, 2, 1};
    static constexpr std::int32_t kStep[4] = {8, 8, 4, 2};
    const std::uint8_t* from = interlaced_.data();
    for (int pass = 0; pass < 4; ++pass)
      for (std::int32_t y = kStart[pass]; y < height; y += kStep[pass], from += width)
        std::memcpy(indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                    from, static_cast<std::size_t>(width));
  }
  return status;
}

bool GIFRecordReader::SkipImageData() {
  // The code size byte is read and not looked at.
  if (TakeByte() < 0) RaisePrematureEnd();
  return SkipSubBlocks();  // a stream that ends here also shows at the next block
}

}  // namespace leafloom

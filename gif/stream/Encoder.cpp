/*
 * Writes one frame's image data. CompressFrame writes the minimum code size, starts the packer
 * over a TGIFWriter and lets the encoder's EncodePixels emit codes. The packer hands whole bytes
 * to the writer in Flush. The writer cuts them into length-prefixed sub-blocks, and the zero
 * terminator follows. NextInterlacedRow feeds the pixel walk the rows of an interlaced frame in
 * pass order.
 */
#include "gif/stream/Encoder.h"

#include <algorithm>
#include <limits>

#include "platform/Checked.h"
#include "platform/Errors.h"

namespace leafloom {

void WriteByte(TStream& stream, std::uint8_t value) { stream.WriteBytes(&value, 1); }

std::int32_t TGIFStream::ReadBytes(void*, std::int32_t) { throw EInvalidStreamOperation(); }
std::int32_t TGIFStream::WriteBytes(const void*, std::int32_t) { throw EInvalidStreamOperation(); }
std::int64_t TGIFStream::SeekPosition(std::int64_t, SeekOrigin) { throw EInvalidStreamOperation(); }

TGIFWriter::~TGIFWriter() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report; callers that care call Finish themselves.
  }
}

std::int32_t TGIFWriter::WriteBytes(const void* buffer, std::int32_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::int32_t left = count;
  while (left > 0) {
    // fill_ counts the length byte at [0], so a block carries at most 255 data bytes; with fill_
    // 200 and count 100, 56 bytes close the block and 44 start the next.
    const std::int32_t n = std::min(left, 256 - fill_);
    std::memcpy(buffer_ + fill_, bytes, static_cast<std::size_t>(n));
    fill_ += n;
    bytes += n;
    left -= n;
    if (fill_ == 256) FlushBlock();
  }
  return count;
}

void TGIFWriter::FlushBlock() {
  // A full block has fill_ 256, so its length byte is 255.
  buffer_[0] = static_cast<std::uint8_t>(fill_ - 1);
  const std::int32_t n = fill_;
  fill_ = 1;
  stream_.WriteBuffer(buffer_, n);
}

void TGIFEncoder::RaiseColorNotInTable() { RaiseGifError("Color not in color table"); }

void CodePacker::Start(TGIFWriter& writer, std::int32_t startWidth, std::uint32_t endCode) {
  writer_ = &writer;
  startWidth_ = startWidth;
  endCode_ = endCode;
  state_ = PackState{};
  state_.Out = buffer_;
  Restart();
  most_ = std::numeric_limits<std::int64_t>::max();
  flushed_ = 0;
  flushPoint_ = buffer_ + kBufferBytes;
}

void CodePacker::LimitBytes(std::int64_t most) {
  most_ = most;
  // The flush point moves in to where the allowance ends, so a packing loop stops there and Flush
  // can check it; with most 100 and nothing flushed yet it stands at buffer_ + 100.
  flushPoint_ = buffer_ + std::clamp<std::int64_t>(most_ - flushed_, 0, kBufferBytes);
}

void CodePacker::Flush() {
  const auto count = static_cast<std::int32_t>(state_.Out - buffer_);
  state_.Out = buffer_;
  // Out is already back at the buffer's start, so the bytes beyond the allowance are dropped
  // rather than written.
  if (count > most_ - flushed_) throw ECodeTooLong();
  flushed_ += count;
  flushPoint_ = buffer_ + std::clamp<std::int64_t>(most_ - flushed_, 0, kBufferBytes);
  if (count > 0) writer_->WriteBytes(buffer_, count);
}

bool TGIFEncoder::NextInterlacedRow() {
  static constexpr std::int32_t kStep[4] = {8, 8, 4, 2};
  static constexpr std::int32_t kStart[4] = {0, 4, 2, 1};
  pixelsLeft_ = width_;
  // Passes run rows 0, 8, 16…, then 4, 12…, then 2, 6…, then 1, 3, 5…. For height 5 the order is
  // 0, 4, 2, 1, 3; a pass whose first row is past the bottom is skipped by the loop.
  currentRow_ += kStep[pass_];
  while (currentRow_ >= height_ && pass_ < 3) {
    ++pass_;
    currentRow_ = kStart[pass_];
  }
  if (currentRow_ >= height_) return false;
  cursor_ = pixels_ + static_cast<std::ptrdiff_t>(currentRow_) * width_;
  return true;
}

void TGIFEncoder::CompressFrame(TStream& stream, std::uint8_t bitsPerPixel, std::int32_t width,
                                std::int32_t height, bool interlaced, const std::uint8_t* pixels,
                                std::int32_t colorCount, std::int64_t mostBytes) {
  colorCount_ = colorCount;
  width_ = width;
  height_ = height;
  interlaced_ = interlaced;
  pixels_ = pixels;
  // Code sizes below 2 are raised to 2.
  bitsPerPixel_ = bitsPerPixel < 2 ? std::uint8_t{2} : bitsPerPixel;
  // Codes are at most 12 bits wide, so no minimum code size above 11 can be honoured.
  if (bitsPerPixel_ > 11) throw ERangeError();
  WriteByte(stream, bitsPerPixel_);

  clearCode_ = 1 << bitsPerPixel_;
  endCode_ = clearCode_ + 1;
  firstFreeCode_ = clearCode_ + 2;

  const bool hasPixels = pixels != nullptr && height > 0 && width > 0;
  // An interlaced walk counts one row at a time and refills per row; a plain walk counts the whole
  // frame at once.
  pixelsLeft_ = hasPixels ? (interlaced ? width : CheckedMul(width, height)) : 0;
  currentRow_ = 0;
  pass_ = 0;
  cursor_ = pixels;

  TGIFWriter writer(stream);
  // With 8 bits per pixel: clear 256, end 257, first free 258, and codes start 9 bits wide.
  packer_.Start(writer, bitsPerPixel_ + 1, static_cast<std::uint32_t>(endCode_));
  packer_.LimitBytes(mostBytes);
  try {
    if (hasPixels) EncodePixels();
    EmitCode(endCode_);
    packer_.Flush();
  } catch (...) {
    // What was packed before the failure still reaches the stream as sub-blocks, but the
    // terminator does not.
    try {
      packer_.Flush();
      writer.Finish();
    } catch (...) {
      // The first failure is the one the caller needs to see.
    }
    throw;
  }
  writer.Finish();
  // The zero-length block that ends the image data.
  WriteByte(stream, 0);
}

}  // namespace leafloom

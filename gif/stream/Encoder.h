#pragma once
// The image-data layer shared by both encoders: the sub-block writer and the frame's pixel
// order (plain or interlaced); the codes are packed by CodePacker.

#include <cstdint>
#include <cstring>
#include <limits>

#include "gif/stream/CodePacker.h"
#include "gif/stream/Records.h"
#include "platform/Stream.h"

namespace leafloom {

/// Writes one byte through the stream's plain write; the count taken is not examined.
void WriteByte(TStream& stream, std::uint8_t value);

/// An output-only stream over another one. Reading, seeking and (on this class) writing raise
/// "Invalid stream operation".
class TGIFStream : public TStream {
 public:
  explicit TGIFStream(TStream& stream) : stream_(stream) {}
  std::int32_t ReadBytes(void* buffer, std::int32_t count) override;
  std::int32_t WriteBytes(const void* buffer, std::int32_t count) override;
  std::int64_t SeekPosition(std::int64_t offset, SeekOrigin origin) override;

 protected:
  TStream& stream_;
  std::uint8_t buffer_[256] = {};  // [0] takes the block length, [1..255] the data
  std::int32_t fill_ = 1;          // bytes in use, the length byte included
};

/// Cuts the bytes written to it into data sub-blocks of at most 255 bytes. Each sub-block goes
/// to the underlying stream in one all-or-fail write ("Stream write error").
class TGIFWriter : public TGIFStream {
 public:
  explicit TGIFWriter(TStream& stream) : TGIFStream(stream) {}
  /// Writes a pending sub-block; errors are swallowed here, call Finish to see them.
  ~TGIFWriter() override;

  std::int32_t WriteBytes(const void* buffer, std::int32_t count) override;
  /// The encoders' byte path: the same as WriteBytes of one byte, without the virtual call.
  void PutByte(std::uint8_t value) {
    buffer_[fill_++] = value;
    if (fill_ == 256) FlushBlock();
  }
  void FlushBlock();
  /// Writes the pending sub-block when it holds data.
  void Finish() {
    if (fill_ > 1) FlushBlock();
  }
};

/// Base of the LZW and run-length encoders: writes the image data of one frame. It walks the
/// pixels in frame order; the codes go out through its packer.
class TGIFEncoder {
 public:
  virtual ~TGIFEncoder() = default;
  TGIFEncoder() = default;
  TGIFEncoder(const TGIFEncoder&) = delete;
  TGIFEncoder& operator=(const TGIFEncoder&) = delete;

  /// Writes the minimum code size, the code stream as sub-blocks and the terminator. Raises
  /// GIFException "Color not in color table" at the first index not below colorCount; what was
  /// packed until then reaches the stream, the terminator does not. pixels may be null.
  /// Raises ECodeTooLong once the codes take more than mostBytes bytes.
  void CompressFrame(TStream& stream, std::uint8_t bitsPerPixel, std::int32_t width,
                     std::int32_t height, bool interlaced, const std::uint8_t* pixels,
                     std::int32_t colorCount,
                     std::int64_t mostBytes = std::numeric_limits<std::int64_t>::max());

 protected:
  /// Emits the clear code, returns the codes to the start width and empties the encoder's
  /// table (ClearTable): the one way every encoder restarts.
  void StartNewTable() {
    EmitCode(clearCode_);
    packer_.Restart();
    ClearTable();
  }
  /// Appends one code at the current width.
  void EmitCode(std::int32_t code) { packer_.Put(static_cast<std::uint32_t>(code)); }
  /// Empties what the encoder knows of the decoder's table.
  virtual void ClearTable() = 0;
  /// Reads every pixel in frame order and emits their codes (the end code excepted).
  virtual void EncodePixels() = 0;

  /// Moves to the next pixel in frame order; false when the frame is exhausted.
  bool AdvancePixel() {
    if (--pixelsLeft_ > 0) return true;
    return interlaced_ && NextInterlacedRow();
  }
  /// Reads the pixel under the cursor, moves on, and checks it against the colour count.
  std::uint8_t TakePixel() {
    const std::uint8_t p = *cursor_++;
    if (p >= colorCount_) RaiseColorNotInTable();
    return p;
  }
  [[noreturn]] static void RaiseColorNotInTable();
  /// The pixels still to read in the current run (the whole frame, or the current row when
  /// interlaced). Reading them all and then calling NextSpan is the same as AdvancePixel after
  /// each of them.
  const std::uint8_t* SpanBegin() const { return cursor_; }
  const std::uint8_t* SpanEnd() const { return cursor_ + pixelsLeft_; }
  /// Moves to the next row of an interlaced frame; false when the frame is exhausted.
  bool NextSpan() {
    pixelsLeft_ = 1;
    return AdvancePixel();
  }

  CodePacker packer_;
  std::int32_t colorCount_ = 0;
  std::uint8_t bitsPerPixel_ = 0;
  std::int32_t clearCode_ = 0;
  std::int32_t endCode_ = 0;
  std::int32_t firstFreeCode_ = 0;
  // The pixel walk.
  const std::uint8_t* cursor_ = nullptr;
  std::int32_t pixelsLeft_ = 0;

 private:
  bool NextInterlacedRow();

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  bool interlaced_ = false;
  const std::uint8_t* pixels_ = nullptr;
  std::int32_t currentRow_ = 0;
  std::int32_t pass_ = 0;
};

}  // namespace leafloom

#pragma once
// Packing variable-width codes into bytes, lowest bit first, as every encoder of image data
// writes them: one packer, whose running state hot loops copy into registers and hand back.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace leafloom {

class TGIFWriter;

/// The running state of the packing: small enough for a loop to keep in registers.
struct PackState {
  std::uint64_t Bits = 0;   ///< bits not yet stored as whole bytes, lowest first
  std::int32_t Count = 0;   ///< how many; below zero after an index equal to the end code
  std::int32_t Width = 0;   ///< the code width
  std::uint32_t Limit = 0;  ///< the next free code above which the width grows
  std::uint8_t* Out = nullptr;

  /// Any code, byte for byte as a byte-wise packer writes it: bits of a code wider than the
  /// width (an index at or above the clear code when the code size is too small for the
  /// colours) are dropped by the next code but written by the flush after the end code; after
  /// that flush the count may stand below zero, and the next code starts at bit 0 with that
  /// many of its bits counted as spent. Stores at most 4 bytes.
  void Put(std::uint32_t code, std::uint32_t endCode) {
    // Locals, because every byte stored through Out could alias the members.
    auto acc = static_cast<std::uint32_t>(Bits);
    std::int32_t count = Count;
    std::uint8_t* out = Out;
    if (count > 0)
      acc = (code << count) | (acc & ((1u << count) - 1u));
    else
      acc = code;
    count += Width;
    while (count >= 8) {
      *out++ = static_cast<std::uint8_t>(acc);
      acc >>= 8;
      count -= 8;
    }
    if (code == endCode) {
      while (count > 0) {
        *out++ = static_cast<std::uint8_t>(acc);
        acc >>= 8;
        count -= 8;
      }
    }
    Bits = acc;
    Count = count;
    Out = out;
  }
  /// A code that fits the width while no more than 7 bits wait (the usual case): one 8-byte
  /// store, whole bytes move on. Gives the bytes Put gives.
  void PutFitting(std::uint32_t code) {
    Bits |= std::uint64_t{code} << Count;
    Count += Width;
    std::memcpy(Out, &Bits, 8);
    const std::int32_t whole = Count >> 3;
    Out += whole;
    Bits >>= whole * 8;
    Count &= 7;
  }
  /// One step wider; the width stops growing at 12 bits, where the limit can never be passed.
  void Widen() {
    ++Width;
    Limit = Width == 12 ? 4096u : (1u << Width) - 1u;
  }
  /// The width grows after a code has gone out once the next free code has outgrown it.
  void WidenFor(std::uint32_t nextFreeCode) {
    if (nextFreeCode > Limit) Widen();
  }
};

/// Gathers packed bytes in a buffer and passes them to the sub-block writer in large pieces.
class CodePacker {
 public:
  static constexpr std::size_t kBufferBytes = 8192;

  CodePacker() = default;
  CodePacker(const CodePacker&) = delete;
  CodePacker& operator=(const CodePacker&) = delete;

  /// Starts a code stream whose codes begin startWidth bits wide.
  void Start(TGIFWriter& writer, std::int32_t startWidth, std::uint32_t endCode);
  PackState& State() { return state_; }
  std::int32_t Width() const { return state_.Width; }
  std::uint32_t EndCode() const { return endCode_; }
  /// Where a loop with a copy of the state must hand it back and Flush (and then ask again):
  /// the buffer's end, or sooner where the bytes allowed end.
  const std::uint8_t* FlushPoint() const { return flushPoint_; }
  /// The most whole bytes the stream may take, from Start on: Flush raises ECodeTooLong beyond
  /// them, for a caller that only wants a stream shorter than one it has.
  void LimitBytes(std::int64_t most);

  void Put(std::uint32_t code) {
    state_.Put(code, endCode_);
    if (state_.Out >= FlushPoint()) [[unlikely]]
      Flush();
  }
  /// Back to the start width, as after a clear code.
  void Restart() {
    state_.Width = startWidth_;
    state_.Limit = (1u << startWidth_) - 1u;
  }
  /// Passes the whole bytes packed so far to the writer.
  [[gnu::noinline]] void Flush();

 private:
  PackState state_;
  std::int32_t startWidth_ = 0;
  std::uint32_t endCode_ = 0;
  TGIFWriter* writer_ = nullptr;
  std::int64_t most_ = 0;
  std::int64_t flushed_ = 0;
  // Room for an 8-byte store at any byte before the flush point.
  std::uint8_t buffer_[kBufferBytes + 16];
  const std::uint8_t* flushPoint_ = buffer_ + kBufferBytes;
};

}  // namespace leafloom

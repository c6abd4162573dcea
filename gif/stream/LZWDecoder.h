#pragma once
// The LZW decompressor of the reading side: image data back into colour indices. A string is
// kept as where it already stands in the frame's output and how long it is, so a code costs a
// copy of earlier output and no walk through a chain of prefixes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace leafloom {

/// How a code stream ended.
enum class LZWStatus : std::uint8_t {
  Complete,  ///< every pixel decoded (codes after the last pixel, and a missing end code, are fine)
  EndedEarly,  ///< the data ran out (or the end code came) before every pixel was decoded
  BadCode,     ///< a code above the next free code (or a first code after a clear that is no
               ///< index): decoding stopped there
};

/// Decodes the image data of one frame incrementally, sub-block by sub-block, into indices in
/// stream order (the caller puts interlaced rows in place). Memory: its tables (fixed size,
/// allocated once per decoder and reused) and nothing per frame or per code.
///
/// Where streams differ from what encoders usually write, it reads them as giflib and the major
/// browsers do:
/// - A table that fills (4096 entries) without a clear code keeps its strings and adds no more;
///   the codes stay 12 bits wide until a clear code.
/// - A clear code may come anywhere, also twice in a row; the stream need not start with one.
/// - The code right after a clear (or the first of the stream) must be an index or the end
///   code: any other is BadCode, as browsers have it.
/// - The codes widen when the next free code reaches 2^width, checked after every code but a
///   clear (so a minimum code size of 1 widens to 3 bits after the first code, as giflib does).
/// - Index codes are written as they are, also those the frame's colour table lacks: checking
///   them is the caller's business. With a minimum code size of 9 to 11, an index code of 256
///   or more names no colour any table holds and cannot be written as a byte: BadCode.
class LZWDecoder {
 public:
  LZWDecoder();
  ~LZWDecoder();
  LZWDecoder(const LZWDecoder&) = delete;
  LZWDecoder& operator=(const LZWDecoder&) = delete;

  /// False (and nothing decoded: Feed then returns false) for a minimum code size outside 1 to
  /// 11. out is borrowed until the frame is finished; an empty out is complete at once.
  bool Start(std::int32_t minimumCodeSize, std::span<std::uint8_t> out);
  /// One data sub-block's payload (its length byte stripped); any cut of the data into pieces
  /// decodes alike. Returns false once nothing more can be decoded (end code, output full, or a
  /// bad code): the caller may skip the rest.
  bool Feed(std::span<const std::uint8_t> bytes);
  /// How the stream ended; the pixels decoded so far are out[0, Decoded()). Strings are copied
  /// in wide pieces, so the bytes after them may have been overwritten: fill them if they
  /// matter.
  LZWStatus Finish();
  std::size_t Decoded() const { return static_cast<std::size_t>(at_ - begin_); }

 private:
  struct Tables;
  /// Empties the table and returns the codes to the start width.
  void Clear();
  /// A code the fast path does not take: clear, end, or a bad code. False when decoding stops.
  bool TakeRareCode(std::uint32_t code);

  std::unique_ptr<Tables> tables_;
  // The bit reader: codes are taken from the lowest bits of bits_, count_ of which are valid.
  std::uint64_t bits_ = 0;
  std::int32_t count_ = 0;
  // The code table's state.
  std::int32_t minimumCodeSize_ = 0;
  std::int32_t width_ = 0;
  std::uint32_t widenAt_ = 0;   // the next free code at which the codes grow a bit wider
  std::uint32_t nextFree_ = 0;  // the end code after a clear, when no string is pending
  std::uint32_t clearCode_ = 0;
  // The output.
  std::uint8_t* begin_ = nullptr;
  std::uint8_t* at_ = nullptr;
  std::uint8_t* end_ = nullptr;
  bool stopped_ = true;
  bool badCode_ = false;
};

}  // namespace leafloom

#include "gif/stream/LookaheadLZWEncoder.h"

#include <algorithm>
#include <array>

namespace leafloom {

namespace {

// Shorter strings tried besides the longest: more find little more and cost a walk each.
constexpr std::int32_t kCandidates = 8;
// Pixels a shorter string must gain over two strings before it is taken: every such choice
// makes the decoder spend a code on a string its table already holds, and the greedy coder's
// table grows from longer strings, so a gain of a pixel or two is lost again later.
constexpr std::size_t kLeastGain = 2;

}  // namespace

void LookaheadLZWEncoder::ClearTable() {
  table_->Clear();
  nextFreeCode_ = firstFreeCode_;
}

std::int32_t LookaheadLZWEncoder::LongestAt(std::size_t at) const {
  const std::size_t count = pixels_.size();
  if (at >= count) return 0;
  std::int32_t code = pixels_[at];
  std::size_t end = at + 1;
  for (; end < count; ++end) {
    const std::int32_t next = Child(code, pixels_[end]);
    if (next < 0) break;
    code = next;
  }
  return static_cast<std::int32_t>(end - at);
}

void LookaheadLZWEncoder::EncodePixels() {
  // The whole frame in coding order, checked, so that the parse can look ahead.
  pixels_.clear();
  do {
    const std::uint8_t* p = SpanBegin();
    const std::uint8_t* const end = SpanEnd();
    for (; p < end; ++p) {
      if (*p >= colorCount_) {
        cursor_ = p;
        RaiseColorNotInTable();
      }
    }
    pixels_.insert(pixels_.end(), SpanBegin(), end);
    cursor_ = end;
  } while (NextSpan());

  table_->Start(std::size_t{1} << bitsPerPixel_);
  StartNewTable();

  const std::size_t count = pixels_.size();
  std::array<std::int32_t, 4097> codes;  // codes[n]: the string of the next n pixels
  std::size_t at = 0;
  while (at < count) {
    std::int32_t longest = 1;
    codes[1] = pixels_[at];
    while (at + longest < count) {
      const std::int32_t next = Child(codes[longest], pixels_[at + longest]);
      if (next < 0) break;
      codes[++longest] = next;
    }
    // The length that covers the most pixels with this string and the next, by a clear
    // margin; otherwise the longest, as the greedy coder takes.
    std::int32_t length = longest;
    if (at + longest < count) {
      std::size_t best = longest + LongestAt(at + longest);
      for (std::int32_t n = longest - 1; n >= 1 && n > longest - kCandidates; --n) {
        const std::size_t reach = n + LongestAt(at + n);
        if (reach > best + kLeastGain) {
          best = reach;
          length = n;
        }
      }
    }
    EmitCode(codes[length]);
    packer_.State().WidenFor(static_cast<std::uint32_t>(nextFreeCode_));
    at += length;
    if (at >= count) break;
    // The decoder's next string: this one and the first pixel after it. A shorter string
    // than the longest makes one the table already holds; the decoder still spends a code on
    // it, and so must the count here.
    if (nextFreeCode_ >= 4095) {
      StartNewTable();
      continue;
    }
    table_->AddIfAbsent(codes[length], pixels_[at], nextFreeCode_);
    ++nextFreeCode_;
  }
}

}  // namespace leafloom

#include "gif/stream/ChoiceLZWEncoder.h"

#include <algorithm>
#include <array>

namespace leafloom {

namespace {

// Strings followed at once from one pixel: each place where both indices continue the string
// starts one more. The bound keeps a frame of long runs of both cheap, at the price of
// sometimes missing the longest.
constexpr std::int32_t kMostWalks = 16;

}  // namespace

void ChoiceLZWEncoder::ClearTable() {
  table_->Clear();
  cycles_.Reset();
  nextFreeCode_ = firstFreeCode_;
}

ChoiceLZWEncoder::Match ChoiceLZWEncoder::LongestAt(std::size_t at, std::int32_t before) const {
  const std::size_t count = pixels_.size();
  struct Walk {
    std::int32_t Code;
    std::size_t End;
    std::uint8_t First;
  };
  // The string the decoder adds next is `before` and the first index of the string that
  // follows it; a walk that begins with that index may already use it (the code given out
  // next), as a plain coder does on a run.
  const auto child = [&](std::int32_t code, std::uint8_t pixel, std::uint8_t first) {
    const std::int32_t next = Child(code, pixel);
    return next < 0 && code == before && pixel == first ? nextFreeCode_ : next;
  };
  std::array<Walk, kMostWalks> waiting;
  std::int32_t waitingCount = 0, walks = 1;
  // A string may begin with the alternative where that reaches as far as the pixel's own
  // index (so that strings of it come into the table at all); within a string the own index
  // wins a tie, since the runs the table grows from are mostly of colours.
  Match best;
  const std::uint8_t own = pixels_[at], other = others_[at];
  if (other != own) waiting[waitingCount++] = Walk{own, at + 1, own};
  Walk walk{other, at + 1, other};
  for (;;) {
    std::int32_t code = walk.Code;
    std::size_t end = walk.End;
    for (; end < count; ++end) {
      const std::int32_t next = child(code, pixels_[end], walk.First);
      const std::uint8_t alternative = others_[end];
      const std::int32_t instead =
          alternative != pixels_[end] ? child(code, alternative, walk.First) : -1;
      if (next >= 0) {
        if (instead >= 0 && walks < kMostWalks) {
          waiting[waitingCount++] = Walk{instead, end + 1, walk.First};
          ++walks;
        }
        code = next;
      } else if (instead >= 0) {
        code = instead;
      } else {
        break;
      }
    }
    if (end > best.End) best = Match{end, code, walk.First};
    if (waitingCount == 0) break;
    walk = waiting[static_cast<std::size_t>(--waitingCount)];
  }
  return best;
}

void ChoiceLZWEncoder::EncodePixels() {
  // The whole frame in coding order, checked, with each pixel's alternative beside it.
  const std::uint8_t* const base = SpanBegin();
  const std::uint8_t* const alternatives = alternatives_ != nullptr ? alternatives_ : base;
  pixels_.clear();
  others_.clear();
  // Indices the codes cannot name as pixels (a table larger than the code size) are refused
  // as indices outside the table are.
  const std::size_t alphabet = std::size_t{1} << bitsPerPixel_;
  const std::int32_t limit = std::min(colorCount_, static_cast<std::int32_t>(alphabet));
  do {
    const std::uint8_t* p = SpanBegin();
    const std::uint8_t* const end = SpanEnd();
    const std::uint8_t* q = alternatives + (p - base);
    for (; p < end; ++p, ++q) {
      if (*p >= limit || *q >= limit) {
        cursor_ = p;
        RaiseColorNotInTable();
      }
    }
    pixels_.insert(pixels_.end(), SpanBegin(), end);
    others_.insert(others_.end(), alternatives + (SpanBegin() - base), q);
    cursor_ = end;
  } while (NextSpan());

  table_->Start(alphabet);
  const bool countCycles = restartAt_ == 0 && CyclesCanFill(firstFreeCode_);
  const std::int32_t restartAt = restartAt_ != 0 ? restartAt_ : 4095;
  StartNewTable();

  // The decoder adds the string before and the first index of the string after, so each
  // string is chosen before the one before it goes into the table. The table restarts where
  // the plain coder's does (so that a frame without a choice taken codes as it does), or
  // where asked.
  const std::size_t count = pixels_.size();
  Match match = LongestAt(0, -1);
  for (;;) {
    EmitCode(match.Code);
    packer_.State().WidenFor(static_cast<std::uint32_t>(nextFreeCode_));
    const std::size_t at = match.End;
    if (at >= count) break;
    if (nextFreeCode_ >= restartAt) {
      StartNewTable();
      match = LongestAt(at, -1);
      continue;
    }
    const Match next = LongestAt(at, match.Code);
    if (countCycles && !cycles_.Take((static_cast<std::uint32_t>(match.Code) << 8) | next.First)) {
      StartNewTable();
      match = LongestAt(at, -1);
      continue;
    }
    table_->AddIfAbsent(match.Code, next.First, nextFreeCode_);
    ++nextFreeCode_;
    match = next;
  }
}

}  // namespace leafloom

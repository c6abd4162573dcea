/*
 * Sends pixels as runs of one colour, in codes that name only entries the decoder must have built.
 * A run goes as literals, as repeats of the longest run entry held for its pixel, or as runs of 1,
 * 2, 3, ... pixels grown after a restart. EmitCountedCode's count drives both the width steps and
 * the restarts.
 */
#include "gif/stream/RLEEncoder.h"

#include <cmath>

namespace leafloom {

void TRLEEncoder::ClearTable() {
  nextBump_ = bumpStart_;
  clearLimit_ = clearLimitStart_;
  countedCodes_ = 0;
  tableRunLength_ = 0;
  justCleared_ = true;
}

void TRLEEncoder::EncodePixels() {
  // The first code after a clear adds no entry, so the decoder's next free code reaches twice
  // clearCode_, where the width steps up, after clearCode_ - 1 codes.
  bumpStart_ = clearCode_ - 1;
  // Above three bits, restarting at clearCode_ - 2 codes comes just before that first width step.
  clearLimitStart_ = bitsPerPixel_ <= 3 ? 9 : clearCode_ - 2;
  codeBudget_ = 4095 - firstFreeCode_;
  StartNewTable();

  std::int32_t runLength = 0;
  std::int32_t runPixel = -1;
  const std::int32_t colorCount = colorCount_;
  do {
    const std::uint8_t* p = SpanBegin();
    const std::uint8_t* const end = SpanEnd();
    for (; p < end; ++p) {
      const std::int32_t pixel = *p;
      if (pixel >= colorCount) {
        cursor_ = p;
        RaiseColorNotInTable();
      }
      if (pixel == runPixel) {
        ++runLength;
        continue;
      }
      if (runLength > 0) {
        runPixel_ = runPixel;
        FlushRun(runLength);
      }
      runPixel = pixel;
      runLength = 1;
    }
    cursor_ = end;
  } while (NextSpan());
  runPixel_ = runPixel;
  FlushRun(runLength);
}

void TRLEEncoder::EmitCountedCode(std::int32_t code) {
  justCleared_ = false;
  EmitCode(code);
  ++countedCodes_;
  // The decoder adds an entry for every code after the first since the clear code, so the
  // count of codes tells when its table outgrows the width.
  if (countedCodes_ >= nextBump_) {
    packer_.State().Widen();
    nextBump_ += 1 << (packer_.Width() - 1);
  }
  if (countedCodes_ >= clearLimit_) StartNewTable();
}

void TRLEEncoder::FlushRun(std::int32_t n) {
  if (n == 1)
    EmitCountedCode(runPixel_);
  else if (JustCleared())
    FlushRunFromClear(n);
  else if (tableRunLength_ >= 2 && tablePixel_ == runPixel_)
    FlushRunWithTable(n);
  else
    FlushRunRepeatOrClear(n);
}

// Runs of 1, 2, 3, ... pixels: each code makes the decoder add the entry for the next longer run.
void TRLEEncoder::FlushRunFromClear(std::int32_t n) {
  LiftClearLimit();
  tablePixel_ = runPixel_;
  std::int32_t k = 1;
  // Run k is code firstFreeCode_ + k - 2, the entry the decoder is about to add, which it builds
  // as the previous run plus a pixel. E.g. 7 pixels go as a literal, runs 2 and 3, then a literal.
  while (n > 0) {
    if (k == 1) {
      tableRunLength_ = 1;
      EmitCountedCode(runPixel_);
      n -= 1;
    } else if (n >= k) {
      tableRunLength_ = k;
      EmitCountedCode(RunCode(k));
      n -= k;
    } else if (n == 1) {
      ++tableRunLength_;
      EmitCountedCode(runPixel_);
      break;
    } else {
      ++tableRunLength_;
      EmitCountedCode(RunCode(n));
      break;
    }
    k = countedCodes_ == 0 ? 1 : k + 1;
  }
  RestoreClearLimit();
}

void TRLEEncoder::FlushRunRepeatOrClear(std::int32_t n) {
  // 7 pixels cost 1 + 4 = 5 codes with a restart and take it; 3 pixels cost 1 + 2 = 3 and stay
  // literal.
  if (1 + RunCodeCost(n, codeBudget_) < n) {
    StartNewTable();
    FlushRunFromClear(n);
    return;
  }
  for (std::int32_t i = 0; i < n; ++i) EmitCountedCode(runPixel_);
}

void TRLEEncoder::FlushRunWithTable(std::int32_t n) {
  const std::int32_t length = tableRunLength_;
  // E.g. a held run of 4 and n = 10 give 2 repeats plus a run of 2: 3 codes against 1 + 4.
  std::int32_t repeats = n / length;
  std::int32_t leftover = n % length;
  std::int32_t leftoverCodes = leftover > 0 ? 1 : 0;
  if (countedCodes_ + repeats + leftoverCodes > codeBudget_) {
    repeats = codeBudget_ - countedCodes_;
    leftover = n - repeats * length;
    leftoverCodes = 1 + RunCodeCost(leftover, codeBudget_);
  }
  if (1 + RunCodeCost(n, codeBudget_) < repeats + leftoverCodes) {
    StartNewTable();
    FlushRunFromClear(n);
    return;
  }
  LiftClearLimit();
  const std::int32_t code = RunCode(length);
  for (std::int32_t i = 0; i < repeats; ++i) EmitCountedCode(code);
  if (leftover > 0) {
    if (JustCleared())
      FlushRunFromClear(leftover);
    else if (leftover == 1)
      EmitCountedCode(runPixel_);
    else
      EmitCountedCode(RunCode(leftover));
  }
  RestoreClearLimit();
}

std::int32_t TRLEEncoder::RunCodeCost(std::int32_t c, std::int32_t m) {
  std::int64_t left = c;
  std::int64_t cost = 0;
  const std::int64_t perTable = std::int64_t{m} * (m + 1) / 2;
  // Each full table carries runs 1 to m, m(m+1)/2 pixels; the rest needs the least n with n(n+1)/2
  // >= left.
  while (left >= perTable) {
    cost += m;
    left -= perTable;
  }
  if (left > 0) {
    auto n = static_cast<std::int64_t>(std::sqrt(static_cast<double>(left)));
    while (n > 0 && n * (n + 1) >= 2 * left) --n;
    while (n * (n + 1) < 2 * left) ++n;
    cost += n;
  }
  return static_cast<std::int32_t>(cost);
}

void TRLEEncoder::RestoreClearLimit() {
  clearLimit_ = clearLimitStart_;
  if (countedCodes_ >= clearLimit_) StartNewTable();
}

}  // namespace leafloom

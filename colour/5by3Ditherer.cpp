/*
 * Error diffusion over three error rows: MapPixel corrects a pixel by the error gathered at its
 * position, matches it through the base engine and hands each channel's remaining error to the
 * subclass's SpreadError, which adds it, weighted, to the rest of this row and the two below;
 * StartNextRow rotates the rows and picks the start for the new scan direction.
 */
#include "colour/5by3Ditherer.h"

namespace leafloom {

T5by3Ditherer::T5by3Ditherer(std::int32_t rowLength, TColorLookup& matcher)
    : TDitherEngine(rowLength, matcher), ErrorRows(rowLength, 3, 2) {}

std::uint8_t T5by3Ditherer::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                     std::uint8_t& outRed, std::uint8_t& outGreen,
                                     std::uint8_t& outBlue) {
  // Pixel i sits at buffer index i + 2, so taps two columns to either side stay in bounds.
  const std::int32_t p = RowPosition;
  const std::uint8_t corrected[3] = {
      detail::CorrectChannel(red, ErrorRows.Row(0, 0)[p], KernelDivisor),
      detail::CorrectChannel(green, ErrorRows.Row(0, 1)[p], KernelDivisor),
      detail::CorrectChannel(blue, ErrorRows.Row(0, 2)[p], KernelDivisor)};
  const std::uint8_t index =
      TDitherEngine::MapPixel(corrected[0], corrected[1], corrected[2], outRed, outGreen, outBlue);
  const std::uint8_t matched[3] = {outRed, outGreen, outBlue};
  for (int c = 0; c < 3; ++c) {
    // Taken from the corrected value, so the error carries on what earlier pixels left behind.
    const std::int32_t e = corrected[c] - matched[c];
    if (e != 0)
      SpreadError(ErrorRows.Row(0, c) + p, ErrorRows.Row(1, c) + p, ErrorRows.Row(2, c) + p, e);
  }
  RowPosition += ScanStep_;
  return index;
}

void T5by3Ditherer::StartNextRow() {
  ErrorRows.Rotate();
  TDitherEngine::StartNextRow();
  // Read after the base call, so both follow the direction it leaves in ScanStep_; the taps at s
  // and d then mirror when the scan reverses.
  DoubleStep = 2 * ScanStep_;
  // Forward rows start at pixel 0 (index 2), backward rows at the last pixel, 2 + (RowLength_ -
  // 1).
  RowPosition = ScanStep_ == 1 ? 2 : RowLength_ + 1;
}

TStuckiDitherer::TStuckiDitherer(std::int32_t rowLength, TColorLookup& matcher)
    : T5by3Ditherer(rowLength, matcher) {
  // The weights are stored whole and the divisor is their sum: 8+4+2+4+8+4+2+1+2+4+2+1 = 42.
  KernelDivisor = 42;
}

void TStuckiDitherer::SpreadError(std::int32_t* cur, std::int32_t* next, std::int32_t* after,
                                  std::int32_t e) {
  const std::int32_t s = ScanStep_, d = DoubleStep;
  cur[s] += 8 * e;
  cur[d] += 4 * e;
  next[-d] += 2 * e;
  next[-s] += 4 * e;
  next[0] += 8 * e;
  next[s] += 4 * e;
  next[d] += 2 * e;
  after[-d] += e;
  after[-s] += 2 * e;
  after[0] += 4 * e;
  after[s] += 2 * e;
  after[d] += e;
}

TSierraDitherer::TSierraDitherer(std::int32_t rowLength, TColorLookup& matcher)
    : T5by3Ditherer(rowLength, matcher) {
  KernelDivisor = 32;
}

void TSierraDitherer::SpreadError(std::int32_t* cur, std::int32_t* next, std::int32_t* after,
                                  std::int32_t e) {
  const std::int32_t s = ScanStep_, d = DoubleStep;
  cur[s] += 5 * e;
  cur[d] += 3 * e;
  next[-d] += 2 * e;
  next[-s] += 4 * e;
  next[0] += 5 * e;
  next[s] += 4 * e;
  next[d] += 2 * e;
  after[-s] += 2 * e;
  after[0] += 3 * e;
  after[s] += 2 * e;
}

TJaJuNiDitherer::TJaJuNiDitherer(std::int32_t rowLength, TColorLookup& matcher)
    : T5by3Ditherer(rowLength, matcher) {
  KernelDivisor = 48;
}

void TJaJuNiDitherer::SpreadError(std::int32_t* cur, std::int32_t* next, std::int32_t* after,
                                  std::int32_t e) {
  const std::int32_t s = ScanStep_, d = DoubleStep;
  cur[s] += 7 * e;
  cur[d] += 5 * e;
  next[-d] += 3 * e;
  next[-s] += 5 * e;
  next[0] += 7 * e;
  next[s] += 5 * e;
  next[d] += 3 * e;
  after[-d] += e;
  after[-s] += 3 * e;
  after[0] += 5 * e;
  after[s] += 3 * e;
  after[d] += e;
}

}  // namespace leafloom

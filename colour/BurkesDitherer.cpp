/*
 * Burkes error diffusion over two error rows: each pixel is corrected by its gathered error and
 * matched by the base engine, and its error is spread into this row and the next with weights that
 * sum to the divisor 32.
 */
#include "colour/BurkesDitherer.h"

namespace leafloom {

TBurkesDitherer::TBurkesDitherer(std::int32_t rowLength, TColorLookup& matcher)
    : TDitherEngine(rowLength, matcher), ErrorRows(rowLength, 2, 2) {}

std::uint8_t TBurkesDitherer::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                       std::uint8_t& outRed, std::uint8_t& outGreen,
                                       std::uint8_t& outBlue) {
  const std::int32_t p = RowPosition;
  const std::uint8_t corrected[3] = {detail::CorrectChannel(red, ErrorRows.Row(0, 0)[p], 32),
                                     detail::CorrectChannel(green, ErrorRows.Row(0, 1)[p], 32),
                                     detail::CorrectChannel(blue, ErrorRows.Row(0, 2)[p], 32)};
  const std::uint8_t index =
      TDitherEngine::MapPixel(corrected[0], corrected[1], corrected[2], outRed, outGreen, outBlue);
  const std::uint8_t matched[3] = {outRed, outGreen, outBlue};
  const std::int32_t s = ScanStep_, d = DoubleStep;
  for (int c = 0; c < 3; ++c) {
    const std::int32_t e = corrected[c] - matched[c];
    if (e == 0) continue;
    std::int32_t* cur = ErrorRows.Row(0, c) + p;
    std::int32_t* next = ErrorRows.Row(1, c) + p;
    // The next pixel in scan order and the one below each get 8 of the 32 parts, down to 2 at two
    // columns out on the next row.
    cur[s] += 8 * e;
    cur[d] += 4 * e;
    next[-d] += 2 * e;
    next[-s] += 4 * e;
    next[0] += 8 * e;
    next[s] += 4 * e;
    next[d] += 2 * e;
  }
  RowPosition += ScanStep_;
  return index;
}

void TBurkesDitherer::StartNextRow() {
  ErrorRows.Rotate();
  TDitherEngine::StartNextRow();
  DoubleStep = 2 * ScanStep_;
  // With a two-slot margin on each side, forward rows start at pixel 0 (index 2) and backward rows
  // at the last pixel, RowLength_ + 1.
  RowPosition = ScanStep_ == 1 ? 2 : RowLength_ + 1;
}

}  // namespace leafloom

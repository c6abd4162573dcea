/*
 * Stevenson–Arce diffusion over four rows of error sums per channel. MapPixel corrects a pixel by
 * its received sum divided by 200, matches it, and adds twelve weighted shares of the error to the
 * current row and the three below it. StartNextRow rotates the rows, then resets the step
 * multiples and start column for the new direction.
 */
#include "colour/SteveArcheDitherer.h"

namespace leafloom {

TSteveArcheDitherer::TSteveArcheDitherer(std::int32_t rowLength, TColorLookup& matcher)
    : TDitherEngine(rowLength, matcher), ErrorRows(rowLength, 4, 3) {}

std::uint8_t TSteveArcheDitherer::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                           std::uint8_t& outRed, std::uint8_t& outGreen,
                                           std::uint8_t& outBlue) {
  const std::int32_t p = RowPosition;
  const std::uint8_t corrected[3] = {detail::CorrectChannel(red, ErrorRows.Row(0, 0)[p], 200),
                                     detail::CorrectChannel(green, ErrorRows.Row(0, 1)[p], 200),
                                     detail::CorrectChannel(blue, ErrorRows.Row(0, 2)[p], 200)};
  const std::uint8_t index =
      TDitherEngine::MapPixel(corrected[0], corrected[1], corrected[2], outRed, outGreen, outBlue);
  const std::uint8_t matched[3] = {outRed, outGreen, outBlue};
  // Twice and three times the step, so each tap mirrors with the scan direction.
  const std::int32_t s = ScanStep_, d = DoubleStep, t = TripleStep;
  for (int c = 0; c < 3; ++c) {
    const std::int32_t e = corrected[c] - matched[c];
    // A zero error adds nothing, so its twelve updates are skipped.
    if (e == 0) continue;
    std::int32_t* cur = ErrorRows.Row(0, c) + p;
    std::int32_t* r1 = ErrorRows.Row(1, c) + p;
    std::int32_t* r2 = ErrorRows.Row(2, c) + p;
    std::int32_t* r3 = ErrorRows.Row(3, c) + p;
    // The twelve weights add up to 200: an error of 1 adds 200 in all, and dividing by 200 keeps
    // it whole.
    cur[d] += 32 * e;
    r1[-t] += 12 * e;
    r1[-s] += 26 * e;
    r1[s] += 30 * e;
    r1[t] += 16 * e;
    r2[-d] += 12 * e;
    r2[0] += 26 * e;
    r2[d] += 12 * e;
    r3[-t] += 5 * e;
    r3[-s] += 12 * e;
    r3[s] += 12 * e;
    r3[t] += 5 * e;
  }
  RowPosition += ScanStep_;
  return index;
}

void TSteveArcheDitherer::StartNextRow() {
  ErrorRows.Rotate();
  TDitherEngine::StartNextRow();
  DoubleStep = 2 * ScanStep_;
  TripleStep = 3 * ScanStep_;
  // Either way the pixels occupy columns 3 to RowLength_ + 2, so taps up to three columns aside
  // never fall below column 0.
  RowPosition = ScanStep_ == 1 ? 3 : RowLength_ + 2;
}

}  // namespace leafloom

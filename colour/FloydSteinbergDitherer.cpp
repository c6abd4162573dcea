/*
 * Floyd–Steinberg diffusion kept as one error row per channel plus a few running carries. MapPixel
 * corrects a pixel by the error waiting for it, matches it through TDitherEngine::MapPixel, then
 * spreads the difference. StartNextRow writes the last pending share and sets the start for the
 * next scan direction.
 */
#include "colour/FloydSteinbergDitherer.h"

#include "colour/ErrorDiffusion.h"
#include "platform/Checked.h"
#include "platform/Errors.h"

namespace leafloom {

TFloydSteinbergDitherer::TFloydSteinbergDitherer(std::int32_t rowLength, TColorLookup& matcher)
    : TDitherEngine(rowLength, matcher) {
  // Two entries beyond the raster, one at each end, so the column behind the first pixel and the
  // column of the last one both have slots.
  const auto size = static_cast<std::size_t>(CheckedAdd(rowLength, 2));
  try {
    for (auto& row : ErrorRows) row.assign(size, 0);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

std::uint8_t TFloydSteinbergDitherer::MapPixel(std::uint8_t red, std::uint8_t green,
                                               std::uint8_t blue, std::uint8_t& outRed,
                                               std::uint8_t& outGreen, std::uint8_t& outBlue) {
  // RowPosition marks the column behind the pixel. The sum is the row above's shares plus
  // RowCarry, the 7/16 from the previous pixel, divided by 16 in CorrectChannel.
  const std::size_t here = static_cast<std::size_t>(RowPosition + ScanStep_);
  const std::uint8_t corrected[3] = {
      detail::CorrectChannel(red, ErrorRows[0][here] + RowCarry[0], 16),
      detail::CorrectChannel(green, ErrorRows[1][here] + RowCarry[1], 16),
      detail::CorrectChannel(blue, ErrorRows[2][here] + RowCarry[2], 16)};
  const std::uint8_t index =
      TDitherEngine::MapPixel(corrected[0], corrected[1], corrected[2], outRed, outGreen, outBlue);
  const std::uint8_t matched[3] = {outRed, outGreen, outBlue};
  const auto behind = static_cast<std::size_t>(RowPosition);
  for (int c = 0; c < 3; ++c) {
    // Channel errors stay within +-255, so none of these sums can overflow.
    const std::int32_t e = corrected[c] - matched[c];
    // The row is reused in place: the column behind was read already, so it now takes its whole
    // next-row sum, 1 e from two pixels back plus 5 e from one back (PendingBehind) plus 3 e from
    // this one; errors 2, -1, 4 give 2 - 5 + 12 = 9.
    ErrorRows[static_cast<std::size_t>(c)][behind] = PendingBehind[c] + 3 * e;
    PendingBehind[c] = PendingBelow[c] + 5 * e;
    PendingBelow[c] = e;
    RowCarry[c] = 7 * e;
  }
  RowPosition += ScanStep_;
  return index;
}

void TFloydSteinbergDitherer::StartNextRow() {
  for (int c = 0; c < 3; ++c) {
    // The last column still lacks only the 3/16 from a pixel past the row's end, so its pending
    // sum is stored as it is. All carries are cleared so nothing crosses into the next row.
    ErrorRows[static_cast<std::size_t>(c)][static_cast<std::size_t>(RowPosition)] =
        PendingBehind[c];
    RowCarry[c] = PendingBelow[c] = PendingBehind[c] = 0;
  }
  TDitherEngine::StartNextRow();
  // Set after the base call, from the ScanStep_ that call leaves: forward starts at 0, so the
  // first pixel reads entry 1; backward starts at RowLength_ + 1, so it reads entry RowLength_.
  RowPosition = ScanStep_ == 1 ? 0 : RowLength_ + 1;
}

}  // namespace leafloom

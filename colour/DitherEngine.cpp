/*
 * Maps pixels through the lookup while tracking the serpentine column. MapPixel moves ScanColumn_
 * by the step after each pixel. StartNextRow flips the step and puts the column at the new row's
 * first pixel.
 */
#include "colour/DitherEngine.h"

namespace leafloom {

TDitherEngine::TDitherEngine(std::int32_t rowLength, TColorLookup& matcher)
    : Matcher_(matcher), RowLength_(rowLength) {}

std::uint8_t TDitherEngine::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                     std::uint8_t& outRed, std::uint8_t& outGreen,
                                     std::uint8_t& outBlue) {
  const std::uint8_t index = Matcher_.MatchColor(red, green, blue, outRed, outGreen, outBlue);
  // Columns stay within -1 to RowLength, so the step cannot overflow.
  ScanColumn_ += ScanStep_;
  return index;
}

void TDitherEngine::StartNextRow() {
  ScanStep_ = -ScanStep_;
  // With RowLength 4, a left-to-right row ends with the step at -1 and the column at 3.
  ScanColumn_ = ScanStep_ == 1 ? 0 : RowLength_ - 1;
}

}  // namespace leafloom

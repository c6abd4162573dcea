#pragma once
// The plain pixel engine: walks a raster serpentine (even rows left to right, odd rows right to
// left) and maps each pixel through a colour lookup, with no error diffusion.

#include <cstdint>

#include "colour/ColorLookup.h"

namespace leafloom {

class TDitherEngine {
 public:
  /// The lookup is borrowed and must outlive the engine.
  TDitherEngine(std::int32_t rowLength, TColorLookup& matcher);
  virtual ~TDitherEngine() = default;
  TDitherEngine(const TDitherEngine&) = delete;
  TDitherEngine& operator=(const TDitherEngine&) = delete;

  /// Maps the pixel in column ScanColumn() and moves the column by ScanStep(). Same arguments
  /// and result as TColorLookup::MatchColor.
  virtual std::uint8_t MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                std::uint8_t& outRed, std::uint8_t& outGreen,
                                std::uint8_t& outBlue);
  /// Ends a row: reverses the step and puts the column at the start of the next row.
  virtual void StartNextRow();

  std::int32_t ScanStep() const { return ScanStep_; }
  std::int32_t ScanColumn() const { return ScanColumn_; }
  std::int32_t RowLength() const { return RowLength_; }
  TColorLookup& Matcher() const { return Matcher_; }

 protected:
  std::int32_t ScanStep_ = 1;
  std::int32_t ScanColumn_ = 0;
  TColorLookup& Matcher_;
  std::int32_t RowLength_;
};

}  // namespace leafloom

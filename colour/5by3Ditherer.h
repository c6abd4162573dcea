#pragma once
// Error diffusion over kernels five pixels wide and three rows deep: Stucki, Sierra (three-row
// form) and Jarvis–Judice–Ninke.

#include <cstdint>

#include "colour/DitherEngine.h"
#include "colour/ErrorDiffusion.h"

namespace leafloom {

class T5by3Ditherer : public TDitherEngine {
 public:
  std::uint8_t MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                        std::uint8_t& outRed, std::uint8_t& outGreen,
                        std::uint8_t& outBlue) override;
  void StartNextRow() override;

 protected:
  T5by3Ditherer(std::int32_t rowLength, TColorLookup& matcher);
  /// Adds error x weight to the kernel's entries around the current column of one channel's
  /// current, next and after-next rows (offsets in the scan direction: ScanStep_, DoubleStep).
  virtual void SpreadError(std::int32_t* current, std::int32_t* next, std::int32_t* afterNext,
                           std::int32_t error) = 0;

  std::int32_t DoubleStep = 2;
  std::int32_t KernelDivisor = 1;

 private:
  detail::ErrorRowRing ErrorRows;
  std::int32_t RowPosition = 2;
};

class TStuckiDitherer final : public T5by3Ditherer {
 public:
  TStuckiDitherer(std::int32_t rowLength, TColorLookup& matcher);

 protected:
  void SpreadError(std::int32_t* current, std::int32_t* next, std::int32_t* afterNext,
                   std::int32_t error) override;
};

class TSierraDitherer final : public T5by3Ditherer {
 public:
  TSierraDitherer(std::int32_t rowLength, TColorLookup& matcher);

 protected:
  void SpreadError(std::int32_t* current, std::int32_t* next, std::int32_t* afterNext,
                   std::int32_t error) override;
};

class TJaJuNiDitherer final : public T5by3Ditherer {
 public:
  TJaJuNiDitherer(std::int32_t rowLength, TColorLookup& matcher);

 protected:
  void SpreadError(std::int32_t* current, std::int32_t* next, std::int32_t* afterNext,
                   std::int32_t error) override;
};

}  // namespace leafloom

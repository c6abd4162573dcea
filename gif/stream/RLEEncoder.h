#pragma once
// A run-length encoder whose output every GIF decoder reads as ordinary LZW. It keeps no string
// table: it names only the entries for runs of one pixel that the decoder is certain to have
// built from the codes before them.

#include <cstdint>

#include "gif/stream/Encoder.h"

namespace leafloom {

class TRLEEncoder : public TGIFEncoder {
 protected:
  void ClearTable() override;
  void EncodePixels() override;

 private:
  void EmitCountedCode(std::int32_t code);
  void FlushRun(std::int32_t n);
  void FlushRunFromClear(std::int32_t n);
  void FlushRunRepeatOrClear(std::int32_t n);
  void FlushRunWithTable(std::int32_t n);
  /// Codes needed to send c pixels as runs 1, 2, 3, ... of growing length, restarting after
  /// every m codes.
  static std::int32_t RunCodeCost(std::int32_t c, std::int32_t m);
  void LiftClearLimit() { clearLimit_ = codeBudget_; }
  void RestoreClearLimit();
  std::int32_t RunCode(std::int32_t length) const { return firstFreeCode_ + length - 2; }
  bool JustCleared() const { return justCleared_; }

  std::int32_t codeBudget_ = 0;
  std::int32_t bumpStart_ = 0;
  std::int32_t clearLimitStart_ = 0;
  std::int32_t runPixel_ = -1;
  std::int32_t tableRunLength_ = 0;
  std::int32_t tablePixel_ = -1;
  std::int32_t countedCodes_ = 0;
  std::int32_t clearLimit_ = 0;
  std::int32_t nextBump_ = 0;
  bool justCleared_ = false;
};

}  // namespace leafloom

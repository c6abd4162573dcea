#pragma once
// The LZW compressor documents use. It writes exactly the code stream of TReferenceLZWEncoder
// (gif/stream/ReferenceLZWEncoder.h), table restarts included, with a cheaper dictionary, walks of
// four pixels at a time through pages of two colours, and the packing state kept in registers.

#include <cstdint>

#include "gif/stream/Encoder.h"

namespace leafloom {

class TLZWEncoder : public TGIFEncoder {
 public:
  TLZWEncoder();
  /// Restarts the table once the next free code reaches restartAt (at most 4095, where the
  /// reference encoder restarts): a different stream, for a caller that keeps the shorter.
  explicit TLZWEncoder(std::uint32_t restartAt);
  ~TLZWEncoder() override;

 protected:
  void ClearTable() override;
  void EncodePixels() override;

 private:
  struct Tables;
  static Tables& TablesOfThisThread();
  /// The main loop; Narrow when the minimum code size is too small for the colours, so that
  /// indices can be wider than the code width or equal the end code.
  template <bool Narrow>
  void EncodeFrame(std::uint32_t current);

  Tables* tables_ = nullptr;  // this thread's tables while a frame is encoded
  std::uint32_t nextFreeCode_ = 0;
  std::uint32_t restartAt_ = 4095;
};

}  // namespace leafloom

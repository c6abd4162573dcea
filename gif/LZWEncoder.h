#pragma once
// The LZW compressor documents use. It writes exactly the code stream of TReferenceLZWEncoder
// (gif/ReferenceLZWEncoder.h), table restarts included, with a cheaper dictionary, walks of
// four pixels at a time through pages of two colours, and codes packed into a local buffer
// instead of passed on one byte at a time.

#include <cstdint>

#include "gif/Encoder.h"

namespace leafloom {

class TLZWEncoder : public TGIFEncoder {
 public:
  TLZWEncoder();
  ~TLZWEncoder() override;

 protected:
  void EmitCode(std::int32_t code) override;
  void StartNewTable() override;
  void EncodePixels() override;

 private:
  struct Tables;
  static Tables& TablesOfThisThread();
  /// The main loop; Narrow when the minimum code size is too small for the colours, so that
  /// indices can be wider than the code width or equal the end code.
  template <bool Narrow>
  void EncodeFrame(std::uint32_t current);
  /// Empties the string table and returns the code width to the start width.
  void RestartTable();
  /// Passes the packed bytes on and leaves the rest of the stream to the base class.
  void HandOver();
  /// Writes the whole packed bytes gathered so far.
  [[gnu::noinline]] void FlushOut();

  Tables* tables_ = nullptr;  // this thread's tables while a frame is encoded
  // The packing state between the main loop and the calls that need it.
  std::uint64_t packBits_ = 0;       // bits not yet stored as whole bytes, lowest first
  std::int32_t packBitCount_ = 0;    // may be below zero after an index equal to the end code
  std::int32_t packWidth_ = 0;       // the code width
  std::int32_t packWidthLimit_ = 0;  // the next free code above which the width grows
  std::uint8_t* packOut_ = nullptr;  // the next byte of the thread's output buffer
  std::uint32_t nextFreeCode_ = 0;
};

}  // namespace leafloom

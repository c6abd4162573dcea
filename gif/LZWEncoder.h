#pragma once
// The LZW compressor documents use. It writes exactly the code stream of TReferenceLZWEncoder
// (gif/ReferenceLZWEncoder.h), table restarts included, with a cheaper dictionary and codes
// packed into a local buffer instead of passed on one byte at a time.

#include <cstdint>
#include <memory>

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
  void RestartTable();
  [[gnu::always_inline]] void Pack(std::uint32_t code);
  [[gnu::always_inline]] void PackAndWiden(std::uint32_t code);
  /// Passes the packed bytes on and leaves the rest of the stream to the base class.
  void HandOver();
  /// The string ends before pixel: its code goes out and string + pixel is stored (or the table
  /// restarts). Returns the pixel's own code.
  [[gnu::noinline]] std::uint32_t EndString(std::uint32_t current, std::uint32_t pixel);
  std::unique_ptr<Tables> tables_;
  std::int32_t nextFreeCode_ = 0;
};

}  // namespace leafloom

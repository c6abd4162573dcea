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
  std::unique_ptr<Tables> tables_;
  std::int32_t nextFreeCode_ = 0;
};

}  // namespace leafloom

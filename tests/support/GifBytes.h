#pragma once
// The bytes that GIF items and encoders write, for the gif suites that compare them with worked
// examples. Header only: those suites link the gif library, the support library does not.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gif/document/Document.h"
#include "gif/document/Item.h"
#include "gif/stream/Encoder.h"
#include "platform/Stream.h"

namespace leafloom::testsupport {

/// What the item writes to a stream.
inline std::vector<std::uint8_t> Written(TGIFItem& item) {
  TMemoryStream out;
  item.SaveToStream(out);
  return out.Bytes();
}

/// The image data the encoder writes for these pixels (none: a null pixel pointer).
inline std::vector<std::uint8_t> Compressed(TGIFEncoder&& encoder, std::uint8_t bits,
                                            std::int32_t width, std::int32_t height,
                                            const std::vector<std::uint8_t>& pixels,
                                            std::int32_t colorCount, bool interlaced = false) {
  TMemoryStream out;
  encoder.CompressFrame(out, bits, width, height, interlaced,
                        pixels.empty() ? nullptr : pixels.data(), colorCount);
  return out.Bytes();
}

/// Every warning a document reports, in order; each must come with severity 1.
struct WarningLog {
  std::vector<std::string> Texts;
  explicit WarningLog(TGIFDocument& document) {
    document.WarningHandler = [this](const TPersistent*, std::uint8_t severity,
                                     const std::string& text) {
      EXPECT_EQ(severity, 1) << text;
      Texts.push_back(text);
    };
  }
};

}  // namespace leafloom::testsupport

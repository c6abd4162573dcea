#pragma once
// Books saved as UTF-16, built from text the test can read.

#include <string>
#include <string_view>

namespace leafloom::testsupport {

/// The UTF-16 code units of the text as bytes, little- or big-endian, with no byte-order mark.
std::string Utf16Bytes(std::u16string_view text, bool bigEndian);

}  // namespace leafloom::testsupport

/*
 * Lays out each UTF-16 code unit as two bytes in the chosen order, with no byte order mark: u'A'
 * gives 41 00 little-endian.
 */
#include "tests/support/Utf16Bytes.h"

namespace leafloom::testsupport {

std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
  std::string bytes;
  for (char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

}  // namespace leafloom::testsupport

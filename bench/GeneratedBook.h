#pragma once
// A deterministic book for the benchmarks: paragraphs of GB2312 characters with some ASCII and
// punctuation, in GBK bytes, about `bytes` long. Without line breaks the paragraphs run on as one
// source line, the worst case for the layout's memory.

#include <cstdint>
#include <string>

namespace leafloom::bench {

inline std::string GenerateBook(std::size_t bytes, bool lineBreaks = true) {
  std::string text;
  text.reserve(bytes + 1024);
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  while (text.size() < bytes) {
    const std::uint32_t length = 20 + next() % 380;
    text += "\xA1\xA1\xA1\xA1";  // two ideographic spaces
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint32_t r = next() % 100;
      if (r < 4) {
        text += "\xA3\xAC";  // full-width comma
      } else if (r < 6) {
        text += static_cast<char>('a' + next() % 26);
      } else {
        text += static_cast<char>(0xB0 + next() % 0x28);  // level-1 hanzi rows B0-D7
        text += static_cast<char>(0xA1 + next() % 0x5E);
      }
    }
    text += "\xA1\xA3";  // full stop
    if (lineBreaks) text += "\r\n";
  }
  return text;
}

}  // namespace leafloom::bench

#pragma once
// Deterministic books for the benchmarks, in GBK bytes, about `bytes` long: paragraphs of
// GB2312 characters with some ASCII and punctuation (GenerateBook), classical poems of short
// lines (GeneratePoems), and quotations of prose with Latin words and numbers between them
// (GenerateMixedLines).

#include <cstdint>
#include <iterator>
#include <string>

namespace leafloom::bench {

// The books' random numbers: a linear congruential generator, the same on every machine.
class BookRandom {
 public:
  std::uint32_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) & 0x7FFF;
  }
  /// A level-1 hanzi (GB2312 rows B0-D6, which are full) in GBK bytes.
  std::string Hanzi() {
    std::string two(1, static_cast<char>(0xB0 + Next() % 0x27));
    two += static_cast<char>(0xA1 + Next() % 0x5E);
    return two;
  }

 private:
  std::uint32_t state_ = 12345;
};

/// Without line breaks the paragraphs run on as one source line, the worst case for the
/// layout's memory.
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

/// Classical poems: a title, the poet (the same for a run of poems), then four or eight lines
/// of five or seven characters, or, one poem in four, stanzas of four lines of four characters
/// that repeat with one character a line changed, as the oldest songs do. Pages of short lines,
/// where a stanza sometimes stands on the next page where its neighbour stood.
inline std::string GeneratePoems(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 1024);
  BookRandom random;
  const auto word = [&random](std::uint32_t length) {
    std::string w;
    for (std::uint32_t i = 0; i < length; ++i) w += random.Hanzi();
    return w;
  };
  const auto ending = [](std::uint32_t line) {
    return line % 2 == 0 ? "\xA3\xAC\r\n" : "\xA1\xA3\r\n";  // full-width comma, full stop
  };
  std::string poet;
  std::uint32_t poemsLeft = 0;
  while (text.size() < bytes) {
    if (poemsLeft-- == 0) {
      poet = word(2 + random.Next() % 2);
      poemsLeft = 2 + random.Next() % 6;
    }
    text += word(2 + random.Next() % 3) + "\r\n" + poet + "\r\n";
    if (random.Next() % 4 == 0) {
      std::string lines[4];
      for (std::string& line : lines) line = word(4);
      const std::uint32_t stanzas = 3 + random.Next() % 3;
      for (std::uint32_t stanza = 0; stanza < stanzas; ++stanza) {
        for (std::uint32_t line = 0; line < 4; ++line) {
          if (stanza > 0) lines[line].replace(2 * (random.Next() % 4), 2, random.Hanzi());
          text += lines[line] + ending(line);
        }
        text += "\r\n";
      }
    } else {
      const std::uint32_t lines = random.Next() % 2 == 0 ? 4 : 8;
      const std::uint32_t length = random.Next() % 2 == 0 ? 5 : 7;
      for (std::uint32_t line = 0; line < lines; ++line) text += word(length) + ending(line);
    }
    text += "\r\n";
  }
  return text;
}

/// Lines of quoted prose with Latin words and numbers between the quotations, as in notes and
/// commentaries: "...", Name 1998, p. 123; "..." and so on, some lines long, some short.
inline std::string GenerateMixedLines(std::size_t bytes) {
  static constexpr const char* kWords[] = {"Legge",  "Waley",    "Watson",  "Lau",      "Mair",
                                           "Hinton", "ed.",      "trans.",  "cf.",      "vol.",
                                           "chap.",  "Analects", "Mencius", "Zhuangzi", "ibid."};
  std::string text;
  text.reserve(bytes + 1024);
  BookRandom random;
  while (text.size() < bytes) {
    const std::uint32_t quotations = 1 + random.Next() % 4;
    for (std::uint32_t q = 0; q < quotations; ++q) {
      text += "\xA1\xB0";  // opening quotation mark
      const std::uint32_t length = 4 + random.Next() % 40;
      for (std::uint32_t i = 0; i < length; ++i)
        text += random.Next() % 12 == 0 ? std::string("\xA3\xAC") : random.Hanzi();
      text += "\xA1\xA3\xA1\xB1 ";  // full stop, closing quotation mark
      text += kWords[random.Next() % std::size(kWords)];
      text += ' ';
      text += std::to_string(1900 + random.Next() % 120);
      text += ", p. ";
      text += std::to_string(1 + random.Next() % 400);
      text += q + 1 < quotations ? "; " : ".";
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace leafloom::bench

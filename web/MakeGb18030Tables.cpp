// Writes the GB18030 tables of the browser build from the C library of the machine that builds
// it (glibc's iconv, the one the native build converts with), so that both builds turn the same
// bytes into the same characters and back. Emscripten's C library decodes GB18030 but cannot
// encode it. Run by scripts/build-web: MakeGb18030Tables > Gb18030Tables.h
//
// What is written: the characters of every two-byte code and of every four-byte code below
// 0x85308130 (0xFFFF: none), and the codes that differ from what follows from those tables
// and the four-byte codes of the other planes (0x90308130 onwards, in order from U+10000).

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::uint16_t kNoneEntry = 0xFFFF;
constexpr std::uint16_t kSeeExceptions = 0xFFFE;

iconv_t decoder;
iconv_t encoder;

// glibc's character for exactly these bytes; kNone when they are not one whole character.
std::uint32_t Decode(const unsigned char* bytes, std::size_t size) {
  iconv(decoder, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  std::size_t inLeft = size;
  std::uint32_t out[2] = {};
  char* dst = reinterpret_cast<char*>(out);
  std::size_t dstLeft = sizeof out;
  if (iconv(decoder, &in, &inLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return kNone;
  if (inLeft != 0 || dstLeft != sizeof out - 4) return kNone;
  return out[0];
}

// glibc's bytes for a character (up to four, packed first byte highest), and their count; 0
// when it has none.
int Encode(std::uint32_t character, std::uint32_t& packed) {
  iconv(encoder, nullptr, nullptr, nullptr, nullptr);
  char* in = reinterpret_cast<char*>(&character);
  std::size_t inLeft = 4;
  unsigned char out[8] = {};
  char* dst = reinterpret_cast<char*>(out);
  std::size_t dstLeft = sizeof out;
  if (iconv(encoder, &in, &inLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return 0;
  const int count = static_cast<int>(sizeof out - dstLeft);
  packed = 0;
  for (int i = 0; i < count; ++i) packed = packed << 8 | out[i];
  return count;
}

std::uint32_t FourByteIndex(unsigned b1, unsigned b2, unsigned b3, unsigned b4) {
  return (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
}

}  // namespace

int main() {
  decoder = iconv_open("UTF-32LE", "GB18030");
  encoder = iconv_open("GB18030", "UTF-32LE");
  if (decoder == reinterpret_cast<iconv_t>(-1) || encoder == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "MakeGb18030Tables: the C library has no GB18030\n");
    return 1;
  }
  // Decoding: (length, packed bytes) -> character, for what the tables do not hold.
  std::map<std::pair<int, std::uint32_t>, std::uint32_t> decodeExceptions;
  // What the runtime encoder derives: the first code in order that decodes to a character.
  std::vector<std::uint32_t> derived(0x110000, 0);
  std::vector<int> derivedLength(0x110000, 0);
  auto derive = [&](std::uint32_t character, int length, std::uint32_t packed) {
    if (character < derived.size() && derivedLength[character] == 0) {
      derived[character] = packed;
      derivedLength[character] = length;
    }
  };

  for (unsigned b = 0; b < 0x100; ++b) {
    const unsigned char bytes[1] = {static_cast<unsigned char>(b)};
    const std::uint32_t c = Decode(bytes, 1);
    const std::uint32_t rule = b < 0x80 ? b : kNone;
    if (c != rule) decodeExceptions[{1, b}] = c;
    if (c != kNone) derive(c, 1, b);
  }

  std::vector<std::uint16_t> twoByte;
  for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1)
    for (unsigned b2 = 0x40; b2 <= 0xFE; ++b2) {
      const unsigned char bytes[2] = {static_cast<unsigned char>(b1),
                                      static_cast<unsigned char>(b2)};
      const std::uint32_t c = Decode(bytes, 2);
      if (c == kNone) {
        twoByte.push_back(kNoneEntry);
        continue;
      }
      if (c >= kSeeExceptions) {
        twoByte.push_back(kSeeExceptions);
        decodeExceptions[{2, b1 << 8 | b2}] = c;
      } else {
        twoByte.push_back(static_cast<std::uint16_t>(c));
      }
      derive(c, 2, b1 << 8 | b2);
    }

  std::vector<std::uint16_t> fourByte;
  const std::uint32_t planesStart = FourByteIndex(0x90, 0x30, 0x81, 0x30);
  for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1)
    for (unsigned b2 = 0x30; b2 <= 0x39; ++b2)
      for (unsigned b3 = 0x81; b3 <= 0xFE; ++b3)
        for (unsigned b4 = 0x30; b4 <= 0x39; ++b4) {
          const unsigned char bytes[4] = {
              static_cast<unsigned char>(b1), static_cast<unsigned char>(b2),
              static_cast<unsigned char>(b3), static_cast<unsigned char>(b4)};
          const std::uint32_t c = Decode(bytes, 4);
          const std::uint32_t packed = b1 << 24 | b2 << 16 | b3 << 8 | b4;
          const std::uint32_t index = FourByteIndex(b1, b2, b3, b4);
          if (b1 <= 0x84) {
            if (c != kNone && c >= kSeeExceptions) {
              fourByte.push_back(kSeeExceptions);
              decodeExceptions[{4, packed}] = c;
            } else {
              fourByte.push_back(c == kNone ? kNoneEntry : static_cast<std::uint16_t>(c));
            }
          } else {
            std::uint32_t rule = kNone;
            if (b1 >= 0x90 && index - planesStart + 0x10000 <= 0x10FFFF)
              rule = index - planesStart + 0x10000;
            if (c != rule) decodeExceptions[{4, packed}] = c;
          }
          if (c != kNone) derive(c, 4, packed);
        }

  std::vector<std::pair<std::uint32_t, std::pair<int, std::uint32_t>>> encodeExceptions;
  for (std::uint32_t c = 0; c < 0x110000; ++c) {
    std::uint32_t packed = 0;
    const int length = Encode(c, packed);
    if (length != derivedLength[c] || (length != 0 && packed != derived[c]))
      encodeExceptions.push_back({c, {length, packed}});
  }
  if (decodeExceptions.size() > 4096 || encodeExceptions.size() > 4096) {
    std::fprintf(stderr, "MakeGb18030Tables: %zu decoding and %zu encoding exceptions, too many\n",
                 decodeExceptions.size(), encodeExceptions.size());
    return 1;
  }

  std::printf("// Made by web/MakeGb18030Tables.cpp from the C library's GB18030; not edited.\n");
  std::printf("#pragma once\n#include <cstdint>\nnamespace leafloom::gb18030 {\n");
  std::printf("inline constexpr std::uint16_t kNoneEntry = 0x%X;\n", kNoneEntry);
  std::printf("inline constexpr std::uint16_t kSeeExceptions = 0x%X;\n", kSeeExceptions);
  std::printf("inline constexpr std::uint32_t kNone = 0x%X;\n", kNone);
  std::printf("inline constexpr std::uint16_t kTwoByte[%zu] = {", twoByte.size());
  for (std::size_t i = 0; i < twoByte.size(); ++i)
    std::printf("%s%u,", i % 16 ? "" : "\n", twoByte[i]);
  std::printf("};\ninline constexpr std::uint16_t kFourByte[%zu] = {", fourByte.size());
  for (std::size_t i = 0; i < fourByte.size(); ++i)
    std::printf("%s%u,", i % 16 ? "" : "\n", fourByte[i]);
  std::printf(
      "};\nstruct DecodeException { std::uint8_t Length; std::uint32_t Bytes; "
      "std::uint32_t Character; };\n");
  std::printf("inline constexpr DecodeException kDecodeExceptions[] = {\n");
  for (const auto& [key, c] : decodeExceptions)
    std::printf("{%d,0x%X,0x%X},\n", key.first, key.second, c);
  std::printf(
      "{0,0,0}};\nstruct EncodeException { std::uint32_t Character; std::uint8_t "
      "Length; std::uint32_t Bytes; };\n");
  std::printf("inline constexpr EncodeException kEncodeExceptions[] = {\n");
  for (const auto& [c, bytes] : encodeExceptions)
    std::printf("{0x%X,%d,0x%X},\n", c, bytes.first, bytes.second);
  std::printf("{0,0,0}};\n}  // namespace leafloom::gb18030\n");
  std::fprintf(stderr, "MakeGb18030Tables: %zu decoding and %zu encoding exceptions\n",
               decodeExceptions.size(), encodeExceptions.size());
  return 0;
}

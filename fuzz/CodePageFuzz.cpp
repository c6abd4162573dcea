// Code-page conversion of arbitrary bytes. The two decoders (to UTF-16 and to code points) must
// agree, what was decoded must survive encoding and decoding again, valid UTF-8 books must come
// back byte for byte, and no conversion may read or write outside its buffers.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/CodePage.h"

namespace {

using leafloom::fuzz::InputReader;

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::u32string CodePoints(const std::u16string& units) {
  std::u32string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1])) {
      out += static_cast<char32_t>(0x10000 + ((units[i] - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      out += units[i];
    }
  }
  return out;
}

std::string EncodeUnits(const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1])) {
      out += leafloom::Utf16PairToAnsi(units[i], units[i + 1]);
      ++i;
    } else {
      leafloom::AppendUtf16UnitAsAnsi(out, units[i]);
    }
  }
  return out;
}

constexpr std::array<const char*, 7> kEncodings = {"auto",     "utf-8", "gbk",        "big5",
                                                   "UTF-16LE", "UCS-4", "ISO-2022-JP"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const char16_t unit = static_cast<char16_t>(in.U16());
  const char* encoding = kEncodings[in.Byte() % kEncodings.size()];
  const std::string_view bytes = in.Rest();

  // One code unit comes back as itself, or becomes "?": surrogate halves, and the two dozen
  // private-use points that the C library's GB18030 leaves unmapped (U+E78D, U+E831, ...).
  const std::string one = leafloom::Utf16UnitToAnsi(unit);
  if (IsHigh(unit) || IsLow(unit)) {
    FUZZ_CHECK(one == "?", "surrogate half %04x gave %zu bytes", unit, one.size());
  } else if (leafloom::AnsiToUtf16(one) != std::u16string(1, unit)) {
    FUZZ_CHECK(one == "?" && unit >= 0xE000 && unit <= 0xF8FF, "unit %04x does not come back",
               unit);
  }

  const std::u16string units = leafloom::AnsiToUtf16(bytes);
  FUZZ_CHECK(CodePoints(units) == leafloom::AnsiToUtf32(bytes),
             "UTF-16 and UTF-32 decoding disagree");
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool paired = (IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1])) ||
                        (IsLow(units[i]) && i > 0 && IsHigh(units[i - 1]));
    FUZZ_CHECK(!(IsHigh(units[i]) || IsLow(units[i])) || paired, "lone surrogate at %zu", i);
  }
  FUZZ_CHECK(leafloom::AnsiToUtf16(EncodeUnits(units)) == units,
             "decoded text does not survive a round trip");

  if (leafloom::IsValidUtf8(bytes)) {
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::string ansi = leafloom::DecodeBookText(bytes, "utf-8");
    FUZZ_CHECK(leafloom::AnsiToUtf8(ansi) == text,
               "valid UTF-8 changed on its way through GB18030");
    FUZZ_CHECK(leafloom::DecodeBookText(bytes, "auto") == ansi,
               "auto did not take valid UTF-8 as UTF-8");
  }
  // Any other encoding: nothing to compare, but nothing may go wrong either.
  (void)leafloom::DecodeBookText(bytes, encoding);
  return 0;
}

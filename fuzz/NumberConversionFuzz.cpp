// The settings commands' number conversion against an independent reading of the same rules:
// the forms as alternatives and a 64-bit parse for the range.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/NumberConversion.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Errors.h"

namespace {

bool AllOf(std::string_view s, bool hex) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(c))
              : std::isdigit(static_cast<unsigned char>(c))))
      return false;
  return true;
}

// The rules read as alternatives: spaces, a sign, then either a prefix and hexadecimal digits or
// decimal digits; the magnitude parsed on 64 bits and range-checked afterwards.
std::optional<std::int32_t> Expected(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::string_view digits;
  bool hex = false;
  for (std::string_view prefix : {"$", "x", "X", "0x", "0X"})
    if (text.starts_with(prefix) && AllOf(text.substr(prefix.size()), true)) {
      digits = text.substr(prefix.size());
      hex = true;
    }
  if (!hex) {
    if (!AllOf(text, false)) return std::nullopt;
    digits = text;
  }
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
  if (digits.size() > (hex ? 9u : 11u)) return std::nullopt;
  std::uint64_t magnitude = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, hex ? 16 : 10);
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input box takes at most 255 characters; longer texts add nothing.
  if (size > 300) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> got = leafloom::TryStrToInt(text);
  const std::optional<std::int32_t> want = Expected(text);
  FUZZ_CHECK(got == want, "text '%s': got %s, expected %s", text.c_str(),
             got ? std::to_string(*got).c_str() : "none",
             want ? std::to_string(*want).c_str() : "none");
  try {
    const std::int32_t value = leafloom::StrToInt(text);
    FUZZ_CHECK(got && value == *got, "StrToInt disagrees with TryStrToInt on '%s'", text.c_str());
  } catch (const leafloom::EConvertError& e) {
    FUZZ_CHECK(!got, "StrToInt raised for the valid '%s'", text.c_str());
    // what() ends at the first NUL of the text, so compare as C strings.
    const std::string expected = "'" + text + "' is not a valid integer value";
    FUZZ_CHECK(std::strcmp(e.what(), expected.c_str()) == 0, "message '%s'", e.what());
  }
  return 0;
}

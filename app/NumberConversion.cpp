#include "app/NumberConversion.h"

#include <string>

#include "platform/Errors.h"

namespace leafloom {

namespace {

int DigitValue(char c, int base) {
  int value = 16;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  return value < base ? value : -1;
}

// Both widths share one reading, so a 64-bit text follows exactly the 32-bit rules.
template <class Int>
std::optional<Int> TryParseInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return std::nullopt;

  // The magnitude may reach 2^(bits-1) for a negative number; stop before it would pass that, so
  // that long runs of digits cannot wrap the accumulator.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << (sizeof(Int) * 8 - 1);
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(digit);
    if (magnitude > (kLimit - d) / static_cast<std::uint64_t>(base)) return std::nullopt;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + d;
  }
  if (!negative && magnitude == kLimit) return std::nullopt;
  // Unsigned negation wraps, and the conversion back is modular, so -2^(bits-1) comes out whole.
  return static_cast<Int>(negative ? std::uint64_t{0} - magnitude : magnitude);
}

}  // namespace

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
  return TryParseInteger<std::int32_t>(text);
}

std::optional<std::int64_t> TryStrToInt64(std::string_view text) {
  return TryParseInteger<std::int64_t>(text);
}

std::int32_t StrToInt(std::string_view text) {
  if (auto value = TryStrToInt(text)) return *value;
  throw EConvertError::NotAnInteger(std::string(text));
}

std::int64_t StrToInt64(std::string_view text) {
  if (auto value = TryStrToInt64(text)) return *value;
  throw EConvertError::NotAnInteger(std::string(text));
}

}  // namespace leafloom

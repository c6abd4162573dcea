#pragma once
// Text to number for the settings commands. Kept free of Qt so that it can be fuzzed alone.

#include <cstdint>
#include <optional>
#include <string_view>

namespace leafloom {

/// Accepts, in full: leading spaces, an optional "+" or "-", then decimal digits, or hexadecimal
/// digits of either case after "$", "x", "X", "0x" or "0X"; the value must fit in 32 signed bits.
/// Anything else (an empty text included) gives nothing.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

/// As TryStrToInt, but raises EConvertError "'%s' is not a valid integer value" on a bad text.
std::int32_t StrToInt(std::string_view text);

/// As TryStrToInt, for values that fit in 64 signed bits.
std::optional<std::int64_t> TryStrToInt64(std::string_view text);

/// As StrToInt, for values that fit in 64 signed bits; the same error text.
std::int64_t StrToInt64(std::string_view text);

}  // namespace leafloom

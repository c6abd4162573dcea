/*
 * Checks the text-to-integer rules. TryStrToInt returns nullopt for any text it rejects, while
 * StrToInt accepts the same texts but throws EConvertError with a message that quotes the text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/NumberConversion.h"
#include "platform/Errors.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// The accepted form is: leading spaces only (a tab is refused), an optional sign, an optional hex
// prefix of "$", "0x" or "x" in either case, then digits and nothing after them. The value must
// fit in 32 bits with its sign, so "-$80000000" is accepted but "$80000000" is not, and any number
// of leading zeros is allowed.
TEST(NumberConversion, AcceptsAndRejects) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"12", 12},
      {" 12", 12},
      {"   -3", -3},
      {"12 ", std::nullopt},
      {"$1F", 31},
      {"0x1f", 31},
      {"0X1F", 31},
      {"x1f", 31},
      {"X1F", 31},
      {"-$10", -16},
      {"+7", 7},
      {"-3", -3},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN},
      {"-2147483649", std::nullopt},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", std::nullopt},
      {"-$80000000", INT32_MIN},
      {"000000000000000000042", 42},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"- 5", std::nullopt},
      {"\t5", std::nullopt},
      {"1e3", std::nullopt},
      {"12a", std::nullopt},
      {"0x1g", std::nullopt},
      {"00x1", std::nullopt},
      {"+-1", std::nullopt},
      {"$-1", std::nullopt},
      {"１２", std::nullopt},  // full-width digits are not digits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TryStrToInt(c.text), c.value) << '"' << c.text << '"';
  }
}

// Even an empty text gives a message, with nothing between its quotes.
TEST(NumberConversion, FailureNamesTheText) {
  EXPECT_EQ(StrToInt(" 0x1f"), 31);
  EXPECT_THAT([] { StrToInt("12 "); },
              ThrowsMessage<EConvertError>(StrEq("'12 ' is not a valid integer value")));
  EXPECT_THAT([] { StrToInt(""); },
              ThrowsMessage<EConvertError>(StrEq("'' is not a valid integer value")));
}

}  // namespace
}  // namespace leafloom

// Code pages through iconv: the ANSI code page (GB18030), book decoding and UTF-8 checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Errors.h"

namespace leafloom {
namespace {

const std::string kZhongGbk = "\xD6\xD0";  // "中" in code page 936

TEST(CodePage, AnsiRoundTripAndReplacement) {
  EXPECT_EQ(AnsiToUtf16(kZhongGbk + "a"), u"中a");
  EXPECT_EQ(Utf16UnitToAnsi(u'中'), kZhongGbk);
  EXPECT_EQ(Utf16UnitToAnsi(u'a'), "a");
  EXPECT_EQ(Utf16UnitToAnsi(u'\xDC00'), "?");
  // A byte that starts no character, and a lead byte cut off at the end.
  EXPECT_EQ(AnsiToUtf16("a\xFF"
                        "b"),
            u"a?b");
  EXPECT_EQ(AnsiToUtf16("a\xD6"), u"a?");
  // Characters outside code page 936 still have GB18030 bytes and come back.
  EXPECT_EQ(AnsiToUtf16(Utf8ToAnsi("€\xF0\xA0\x80\x80")), u"€\xD840\xDC00");
}

// Wrapping converts unit by unit through a table of its own; every unit must come out as the
// whole-text conversion gives it: one, two or four bytes, and "?" for a lone surrogate.
TEST(CodePage, EveryUnitConvertsAsTheWholeTextConversion) {
  std::size_t fourByteUnits = 0;
  for (std::uint32_t u = 0; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) {
      ASSERT_EQ(Utf16UnitToAnsi(static_cast<char16_t>(u)), "?") << u;
      continue;
    }
    char utf8[3];
    std::size_t length = 3;
    if (u < 0x80) {
      utf8[0] = static_cast<char>(u);
      length = 1;
    } else if (u < 0x800) {
      utf8[0] = static_cast<char>(0xC0 | u >> 6);
      utf8[1] = static_cast<char>(0x80 | (u & 0x3F));
      length = 2;
    } else {
      utf8[0] = static_cast<char>(0xE0 | u >> 12);
      utf8[1] = static_cast<char>(0x80 | (u >> 6 & 0x3F));
      utf8[2] = static_cast<char>(0x80 | (u & 0x3F));
    }
    const std::string converted = Utf8ToAnsi(std::string(utf8, length));
    // A unit the code page lacks is one "?" (the whole-text conversion puts one per byte).
    const bool lacking = length > 1 && converted.find_first_not_of('?') == std::string::npos;
    const std::string expected = lacking ? std::string(1, '?') : converted;
    ASSERT_EQ(Utf16UnitToAnsi(static_cast<char16_t>(u)), expected) << u;
    fourByteUnits += expected.size() == 4;
  }
  EXPECT_GT(fourByteUnits, 1000u);  // the four-byte forms were among them
}

TEST(CodePage, BookDecoding) {
  const std::string utf8 = "中a";
  struct Case {
    std::string bytes, encoding, ansi;
  };
  const Case cases[] = {
      {utf8, "auto", kZhongGbk + "a"},
      {"\xEF\xBB\xBF" + utf8, "auto", kZhongGbk + "a"},  // the mark is not text
      {"\xEF\xBB\xBF\xD6\xD0", "auto", "??"},            // marked UTF-8 wins over GBK
      {kZhongGbk + "a", "auto", kZhongGbk + "a"},        // not UTF-8: taken as it is
      {"plain", "auto", "plain"},
      {"\xEF\xBB\xBF" + utf8, "utf-8", kZhongGbk + "a"},
      {kZhongGbk, "gbk", kZhongGbk},
      {"\xA4\xA4", "big5", kZhongGbk},  // "中" in Big5
      {std::string("\x2D\x4E\x61\x00", 4), "UTF-16LE", kZhongGbk + "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding + " " + testing::PrintToString(c.bytes));
    EXPECT_EQ(DecodeBookText(c.bytes, c.encoding), c.ansi);
  }
  EXPECT_TRUE(IsKnownEncoding("auto"));
  EXPECT_TRUE(IsKnownEncoding("big5"));
  EXPECT_FALSE(IsKnownEncoding("no-such-code-page"));
  EXPECT_THROW(DecodeBookText("x", "no-such-code-page"), EConvertError);
}

TEST(CodePage, Utf8Validity) {
  EXPECT_TRUE(IsValidUtf8("abc中"));
  EXPECT_FALSE(IsValidUtf8(kZhongGbk));
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));      // cut off
}

}  // namespace
}  // namespace leafloom

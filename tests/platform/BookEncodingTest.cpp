// Books in UTF-16: found by their byte-order mark, or named, and decoded before anything looks
// for the NUL that ends a text.
#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "tests/support/Utf16Bytes.h"

namespace leafloom {
namespace {

using testsupport::Utf16Bytes;

std::string Le(std::u16string_view text) { return Utf16Bytes(text, false); }
std::string Be(std::u16string_view text) { return Utf16Bytes(text, true); }

// The text after a byte-order mark.
std::u16string Marked(std::u16string_view text) {
  std::u16string marked(1, u'\uFEFF');
  marked += text;
  return marked;
}

TEST(BookEncoding, Utf16WithAndWithoutItsMark) {
  const std::u16string story = u"第一回\r\nR&D, abc。\r\n";
  const std::string ansi = Utf8ToAnsi("第一回\r\nR&D, abc。\r\n");
  struct Case {
    const char* name;
    std::string bytes, encoding, ansi;
  };
  const Case cases[] = {
      {"auto, little-endian mark", Le(Marked(story)), "auto", ansi},
      {"auto, big-endian mark", Be(Marked(story)), "auto", ansi},
      {"utf-16 follows a little-endian mark", Le(Marked(story)), "utf-16", ansi},
      {"utf-16 follows a big-endian mark", Be(Marked(story)), "UTF-16", ansi},
      {"utf-16 without a mark is little-endian", Le(story), "utf-16", ansi},
      {"utf-16le drops its mark", Le(Marked(story)), "utf-16le", ansi},
      {"utf-16le without a mark", Le(story), "UTF-16LE", ansi},
      {"utf-16be drops its mark", Be(Marked(story)), "Utf-16BE", ansi},
      {"utf-16be without a mark", Be(story), "utf-16be", ansi},
      {"a mark further on is text", Le(u"\uFEFFa\uFEFF"), "auto", Utf8ToAnsi("a\uFEFF")},
      // The zero bytes of ASCII characters are no NUL; a U+0000 is, and stays for the layout.
      {"U+0000 is the only zero byte", Le(std::u16string_view(u"\uFEFFab\0cd", 6)), "auto",
       std::string("ab\0cd", 5)},
      {"odd last byte", Le(u"\uFEFFab") + "c", "auto", "ab?"},
      {"lone surrogate", Le(u"\uFEFFa") + Le(u"\xD800") + Le(u"b"), "auto", "a?b"},
      {"only the mark", Le(u"\uFEFF"), "auto", ""},
      // Neither mark can start GB18030 or UTF-8 text, so these stay as they were.
      {"gbk after FE",
       "\xFE\xA1"
       "a",
       "auto",
       "\xFE\xA1"
       "a"},
      {"utf-8 mark",
       "\xEF\xBB\xBF"
       "abc",
       "auto", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeBookText(c.bytes, c.encoding), c.ansi);
  }
  for (const char* name : {"utf-16", "UTF-16LE", "utf-16be", "Utf-16"})
    EXPECT_TRUE(IsKnownEncoding(name)) << name;
}

}  // namespace
}  // namespace leafloom

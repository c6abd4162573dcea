#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conversion/TextLayout.h"
#include "platform/CodePage.h"

namespace leafloom {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// The window font at its design size: "a" 6, "中" 12, "国" 12, on the default 144 x 176 raster.
const TextMetrics kDesign{6, 12, 12, 144, 176};

std::string Ansi(const std::string& utf8) { return Utf8ToAnsi(utf8); }

std::string Repeat(const std::string& piece, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += piece;
  return s;
}

std::vector<std::string> Lay(const std::vector<std::string>& utf8Lines,
                             const TextMetrics& metrics = kDesign) {
  std::vector<std::string> source;
  for (const auto& l : utf8Lines) source.push_back(Ansi(l));
  std::vector<std::string> out;
  for (const auto& l : LayOutDisplayLines(source, metrics, nullptr)) out.push_back(AnsiToUtf8(l));
  return out;
}

TEST(SplitLines, BreaksNulAndEnds) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\r\n", {""}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},    // LF CR ends two lines
      {"a\r\r\nb", {"a", "", "b"}},  // CR CR LF: one empty line after the first
      {"a\r\n", {"a"}},              // no empty last line
      {"a\r\n\r\n", {"a", ""}},
      {std::string("ab\0cd\r\n", 7), {"ab"}},  // NUL ends the text
      {std::string("\0abc", 4), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(SplitLines(c.text), c.lines);
  }
}

TEST(WrapLineToWidth, WorkedExamples) {
  const std::string zhong = "中";
  struct Case {
    std::string line;
    std::vector<std::string> display;
  };
  const Case cases[] = {
      {Repeat(zhong, 25),
       {"  " + Repeat(zhong, 10), "  " + Repeat(zhong, 10), "  " + Repeat(zhong, 5)}},
      {Repeat(zhong, 10), {"  " + Repeat(zhong, 10), "  "}},
      {Repeat("x", 40), {"  " + Repeat("x", 19), "  " + Repeat("x", 19), "  xx"}},
      {"ab" + Repeat(zhong, 9), {"  ab" + Repeat(zhong, 9), "  "}},
      {"", {"  "}},
      // Classification by value: U+00E9 and tab are narrow, U+2014 and U+FF10 wide; tabs stay.
      {"\t" + Repeat("é", 17) + "x", {"  \t" + Repeat("é", 17) + "x", "  "}},
      {Repeat("—", 9) + "０" + "x", {"  " + Repeat("—", 9) + "０", "  x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Lay({c.line}), c.display);
  }
}

TEST(WrapLineToWidth, ThresholdAndEvents) {
  // T = 132 - 24 = 108: nine wide characters reach exactly 108 and do not break.
  int events = 0;
  const std::u16string nine(9, u'中');
  const std::string wrapped = WrapLineToWidth(nine, 6, 12, 132, [&] { ++events; });
  EXPECT_EQ(wrapped, Ansi(Repeat("中", 9)));
  EXPECT_EQ(events, 9);  // one per code unit
  // A raster narrower than one character: every character breaks at once.
  EXPECT_EQ(WrapLineToWidth(u"ab", 6, 12, 20, nullptr), "a\r\nb\r\n");
}

TEST(WrapLineToWidth, CharactersOutsideTheBmpSurviveWhole) {
  // U+20000 (a CJK extension B character) is the pair D840 DC00.
  const std::string ext = "\xF0\xA0\x80\x80";
  const std::u16string pair = u"\xD840\xDC00";
  EXPECT_EQ(AnsiToUtf8(WrapLineToWidth(pair, 6, 12, 1000, nullptr)), ext);
  // Eight wide characters reach 96; the pair's first half reaches 108, its second 120 > 108:
  // the break follows the whole pair.
  const std::u16string line = std::u16string(8, u'中') + pair + u"a";
  EXPECT_EQ(AnsiToUtf8(WrapLineToWidth(line, 6, 12, 132, nullptr)),
            Repeat("中", 8) + ext + "\r\na");
  // Nine wide characters reach 108; the first half makes 120: the break still waits for the
  // second half instead of cutting the pair.
  const std::u16string split = std::u16string(9, u'中') + pair + u"a";
  EXPECT_EQ(AnsiToUtf8(WrapLineToWidth(split, 6, 12, 132, nullptr)),
            Repeat("中", 9) + ext + "\r\na");
  // A lone half cannot convert.
  EXPECT_EQ(WrapLineToWidth(u"\xD840x", 6, 12, 1000, nullptr), "?x");
}

TEST(LayOutDisplayLines, LfCrGivesAnEmptyLineAndEventsAreCounted) {
  const std::vector<std::string> source = SplitLines("ab\n\rcd");
  int events = 0;
  const auto lines = LayOutDisplayLines(source, kDesign, [&] { ++events; });
  EXPECT_THAT(lines, ElementsAre("  ab", "  ", "  cd"));
  // 3 decoded lines + 4 characters + 3 indentations.
  EXPECT_EQ(events, 3 + 4 + 3);
}

TEST(LinesPerPage, TruncatesAndMayBeNegative) {
  EXPECT_EQ(LinesPerPage(176, 12), 8);
  EXPECT_EQ(LinesPerPage(176, 13), 7);
  EXPECT_EQ(LinesPerPage(60, 12), -1);
  EXPECT_EQ(LinesPerPage(0, 12), -6);
}

struct Page {
  std::string text;
  std::int64_t number;
  bool final;
};

std::vector<Page> Paginate(const std::vector<std::string>& lines, std::int32_t perPage,
                           int* events = nullptr) {
  std::vector<Page> pages;
  PaginateDisplayLines(
      lines, perPage,
      [&](const std::string& text, std::int64_t n, bool final) {
        pages.push_back({text, n, final});
      },
      [&] {
        if (events) ++*events;
      });
  return pages;
}

std::string Credits() {
  std::string s;
  for (const auto& c : CreditLines()) s += "\r\n" + c;
  return s;
}

TEST(PaginateDisplayLines, SixteenLinesOnEightLinePages) {
  std::vector<std::string> lines;
  for (int i = 0; i < 16; ++i) lines.push_back("  L" + std::to_string(i));
  int events = 0;
  const auto pages = Paginate(lines, 8, &events);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(events, 16);
  std::string first = "\r\n\r\n\r\n";
  for (int i = 0; i < 8; ++i) first += "  L" + std::to_string(i) + "\r\n";
  first += Ansi("  第1页");
  EXPECT_EQ(pages[0].text, first);
  EXPECT_FALSE(pages[0].final);
  EXPECT_EQ(pages[1].number, 2);
  EXPECT_TRUE(pages[1].text.starts_with("\r\n\r\n\r\n  L8\r\n"));
  EXPECT_TRUE(pages[1].text.ends_with("  L15\r\n" + Ansi("  第2页")));
  // The final page holds no display lines, only its frame.
  EXPECT_EQ(pages[2].text, "\r\n\r\n\r\n" + Ansi("  第3页 （全文完）") + Credits());
  EXPECT_TRUE(pages[2].final);
}

TEST(PaginateDisplayLines, RemainderAndNoFullPages) {
  const std::vector<std::string> lines = {"  a", "  b", "  c"};
  auto pages = Paginate(lines, 2);
  ASSERT_EQ(pages.size(), 2u);
  // The last page holds one line less than a full one: one empty line on top gives way, so
  // that the last credit line still fits whole.
  EXPECT_EQ(pages[1].text, "\r\n  c\r\n\r\n" + Ansi("  第2页 （全文完）") + Credits());
  pages = Paginate(lines, 5);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text,
            "\r\n\r\n  a\r\n  b\r\n  c\r\n\r\n" + Ansi("  第1页 （全文完）") + Credits());
  // Pages of no lines (which the run refuses up front) put everything on the last page.
  for (std::int32_t perPage : {0, -1}) {
    pages = Paginate(lines, perPage);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].number, 1);
    EXPECT_TRUE(pages[0].text.starts_with("  a\r\n  b\r\n  c\r\n\r\n"));
  }
  // An empty book is the final page alone, numbered 1.
  pages = Paginate({}, 8);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text, "\r\n\r\n\r\n" + Ansi("  第1页 （全文完）") + Credits());
}

TEST(ComposePageText, NumbersWithoutLeadingZeros) {
  EXPECT_EQ(ComposePageText("  x\r\n", 128), "\r\n\r\n\r\n  x\r\n" + Ansi("  第128页"));
  EXPECT_EQ(ComposePageText("", 3), "\r\n\r\n\r\n" + Ansi("  第3页"));
}

TEST(CreditLines, FourLinesIndentedInAnsi) {
  for (const std::string& line : CreditLines()) {
    EXPECT_TRUE(line.starts_with("  ")) << line;
    EXPECT_GT(line.size(), 2u);
    EXPECT_EQ(line.find('?'), std::string::npos) << "a character did not convert";
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace leafloom

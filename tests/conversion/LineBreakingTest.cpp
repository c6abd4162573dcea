// Chinese line breaking: breaks worked out by hand on the design metrics, and the properties the
// rule promises on a real book (no character lost, no line past the page, a closing mark at the
// head of a line only when it could not fit the line before).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "conversion/TextLayout.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

namespace leafloom {
namespace {

// "a" 6, "中" 12 on the default 144-pixel raster: available width 132, threshold 108. Ten wide
// characters make a display line (the tenth takes it to 120); a hanging wide mark still fits
// (132), a second one does not (144); narrow marks after a narrow break fit up to 132.
const TextMetrics kDesign{6, 12, 12, 144, 176};

std::string Repeat(const std::string& piece, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += piece;
  return s;
}

// The display lines of one UTF-8 source line, in UTF-8 and without their indent.
std::vector<std::string> Lines(const std::string& utf8, LineBreaking breaking) {
  std::vector<std::string> out;
  for (const std::string& line : LayOutDisplayLines({Utf8ToAnsi(utf8)}, kDesign, nullptr, breaking))
    out.push_back(AnsiToUtf8(line).substr(2));
  return out;
}

TEST(ChineseLineBreaking, WorkedExamples) {
  const std::string ten = Repeat("中", 10);
  const std::string nine = Repeat("中", 9);
  struct Case {
    const char* what;
    std::string line;
    std::vector<std::string> standard;
    std::vector<std::string> chinese;
  };
  const Case cases[] = {
      {"a closing mark due to start a line hangs",
       ten + "，中中",
       {ten, "，中中"},
       {ten + "，", "中中"}},
      {"at the end of the source line the break follows the mark as it follows a full line",
       ten + "。",
       {ten, "。"},
       {ten + "。", ""}},
      {"the mark that crosses the threshold itself ends the line as always",
       nine + "，中",
       {nine + "，", "中"},
       {nine + "，", "中"}},
      {"two wide marks: the second would pass 132 and starts the next line",
       ten + "。」中",
       {ten, "。」中"},
       {ten + "。", "」中"}},
      {"two narrow marks after a narrow break both hang (120, 126)",
       nine + "x,)yz",
       {nine + "x", ",)yz"},
       {nine + "x,)", "yz"}},
      {"three narrow marks reach exactly 132 and hang",
       nine + "x!?)y",
       {nine + "x", "!?)y"},
       {nine + "x!?)", "y"}},
      {"of four, the fourth would reach 138",
       nine + "x.;:!y",
       {nine + "x", ".;:!y"},
       {nine + "x.;:", "!y"}},
      {"a narrow middle dot fits, the wide ellipsis after it does not",
       ten + "·…中",
       {ten, "·…中"},
       {ten + "·", "…中"}},
      {"wide ellipsis and dash are closing marks: one of them fits",
       ten + "…—",
       {ten, "…—"},
       {ten + "…", "—"}},
      {"an opening mark due to end a line starts the next one",
       nine + "《中》",
       {nine + "《", "中》"},
       {nine, "《中》"}},
      {"a narrow opening mark too", nine + "(ab)", {nine + "(", "ab)"}, {nine, "(ab)"}},
      {"full-width opening quote", nine + "“中”", {nine + "“", "中”"}, {nine, "“中”"}},
      {"an opening mark that does not cross the threshold stays; the closing one hangs",
       Repeat("中", 8) + "「中」中",
       {Repeat("中", 8) + "「中", "」中"},
       {Repeat("中", 8) + "「中」", "中"}},
      {"marks away from a break move nothing",
       "中，中。（中）",
       {"中，中。（中）"},
       {"中，中。（中）"}},
      {"a line without marks wraps as before",
       Repeat("中", 25),
       {ten, ten, Repeat("中", 5)},
       {ten, ten, Repeat("中", 5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Lines(c.line, LineBreaking::Standard), c.standard);
    EXPECT_EQ(Lines(c.line, LineBreaking::Chinese), c.chinese);
  }
}

TEST(ChineseLineBreaking, CharacterOutsideTheBmpKeepsItsMark) {
  // U+20000 is the pair D840 DC00 and counts 24: eight wide characters and the pair make 120.
  const std::u16string line = std::u16string(8, u'中') + u"\xD840\xDC00" + u"，中";
  const std::string ext = "\xF0\xA0\x80\x80";
  EXPECT_EQ(AnsiToUtf8(WrapLineToWidth(line, 6, 12, 132, nullptr, LineBreaking::Chinese)),
            Repeat("中", 8) + ext + "，\r\n中");
  EXPECT_EQ(AnsiToUtf8(WrapLineToWidth(line, 6, 12, 132, nullptr)),
            Repeat("中", 8) + ext + "\r\n，中");
}

TEST(ChineseLineBreaking, MarksOnTheNarrowestPages) {
  // Available 30, threshold 6: one wide character passes the threshold on its own.
  const auto wrap = [](std::u16string_view line) {
    return AnsiToUtf8(WrapLineToWidth(line, 6, 12, 30, nullptr, LineBreaking::Chinese));
  };
  // An opening mark that already starts its line stays there; moving it would only make an
  // empty line.
  EXPECT_EQ(wrap(u"《中"), "《\r\n中\r\n");
  // A moved opening mark that passes the threshold on its new line ends it at once.
  EXPECT_EQ(wrap(u"a《中"), "a\r\n《\r\n中\r\n");
  // After a wide character 18 pixels are left: one wide mark hangs, the next starts a line.
  EXPECT_EQ(wrap(u"中。。"), "中。\r\n。\r\n");
  // Events stay one per code unit, moved or hung.
  int events = 0;
  WrapLineToWidth(
      u"a《中。。\xD840\xDC00", 6, 12, 30, [&] { ++events; }, LineBreaking::Chinese);
  EXPECT_EQ(events, 7);
}

TEST(ChineseLineBreaking, WithoutMarksEveryBreakStaysWhereItWas) {
  // Random lines of wide, narrow and outside-the-BMP characters, on widths from one character
  // to several lines' worth.
  const std::u16string pieces[] = {u"中", u"a", u"é", u"\xD840\xDC00", u"０", u" "};
  std::mt19937 random(14);
  for (int round = 0; round < 300; ++round) {
    std::u16string line;
    const int length = static_cast<int>(random() % 60);
    for (int i = 0; i < length; ++i) line += pieces[random() % std::size(pieces)];
    const std::int32_t available = 10 + static_cast<std::int32_t>(random() % 300);
    SCOPED_TRACE(round);
    EXPECT_EQ(WrapLineToWidth(line, 6, 12, available, nullptr, LineBreaking::Chinese),
              WrapLineToWidth(line, 6, 12, available, nullptr));
  }
}

std::int64_t WidthOf(std::u16string_view text) {
  std::int64_t width = 0;
  for (const char16_t unit : text) width += unit >= 0x100 ? kDesign.WideWidth : kDesign.NarrowWidth;
  return width;
}

TEST(ChineseLineBreaking, SampleBookKeepsItsTextAndNoMarkIsCutOff) {
  const std::vector<std::string> source =
      SplitLines(DecodeBookText(ReadWholeFile(LEAFLOOM_SAMPLE_BOOK), "auto"));
  std::int64_t hung = 0;
  std::int64_t moved = 0;
  // Screens from 96 to 240 pixels wide put the breaks at many places of the text.
  for (std::int32_t screen = 96; screen <= 240; screen += 8) {
    TextMetrics metrics = kDesign;
    metrics.Width = screen;
    const std::int64_t available = screen - 2 * metrics.NarrowWidth;
    const std::int64_t threshold = available - 2 * metrics.WideWidth;
    for (std::size_t s = 0; s < source.size(); ++s) {
      std::vector<std::u16string> lines;
      for (const std::string& line :
           LayOutDisplayLines({source[s]}, metrics, nullptr, LineBreaking::Chinese))
        lines.push_back(AnsiToUtf16(line).substr(2));
      std::u16string joined;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("width " + std::to_string(screen) + ", source line " + std::to_string(s) +
                     ", display line " + std::to_string(i));
        const std::u16string& line = lines[i];
        joined += line;
        EXPECT_LE(WidthOf(line), available);
        if (line.empty() || i == 0) continue;
        const std::int64_t before = WidthOf(lines[i - 1]);
        const std::int64_t first = WidthOf(line.substr(0, 1));
        // A closing mark opens a line only when it did not fit the line before.
        if (IsClosingMark(line.front())) {
          EXPECT_GT(before + first, available);
        }
        // A line ends with an opening mark only where the source line ends, or before a run of
        // opening marks whose last one was moved ("“‘": only the mark at the break moves).
        if (IsOpeningMark(lines[i - 1].back())) {
          EXPECT_TRUE(IsOpeningMark(line.front()));
        }
        if (before > threshold + metrics.WideWidth) ++hung;  // the sample has no pairs
        if (IsOpeningMark(line.front()) && before + first > threshold) ++moved;
      }
      EXPECT_EQ(joined, AnsiToUtf16(source[s]));
    }
  }
  // The sample book has both cases, or this test would show nothing.
  EXPECT_GT(hung, 0);
  EXPECT_GT(moved, 0);
}

}  // namespace
}  // namespace leafloom

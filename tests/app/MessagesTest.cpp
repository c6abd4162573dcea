/*
 * Checks the text helpers behind the message boxes and dialogs: when an error message gets a full
 * stop, the fixed instructions and about texts with their CR LF line ends, the captions built from
 * entered numbers, and how filter strings become Qt filters. SplitCrLf cuts a text at each CR LF
 * so that lines can be counted and compared one by one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/Messages.h"

namespace leafloom {
namespace {

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each piece before a CR LF is kept, and the rest after the last one is always pushed as well.
  // "a\r\nb" gives {"a", "b"}, a text ending in CR LF gets an empty last element, and "" gives
  // {""}.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

// A full stop is added only when the last byte sorts after '.' (0x2E): '/' (0x2F) and digits get
// one, while ')' (0x29) and '"' (0x22) do not. A text that already ends in '.' stays as it is, and
// an empty message stays empty.
TEST(ErrorBoxText, FullStopOnlyAfterCharactersSortingAfterIt) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Disk full", "Disk full."},
      {"Disk full.", "Disk full."},
      {"List index out of bounds (3)", "List index out of bounds (3)"},  // ')' sorts before '.'
      {"I/O error 39", "I/O error 39."},                                 // digits sort after '.'
      {"Cannot open \"a\"", "Cannot open \"a\""},
      {"ends with a slash/", "ends with a slash/."},
      {"中文", "中文."},  // the last byte of a multi-byte character is above 0x7F
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(FixedTexts, InstructionsAreEighteenCrLfLines) {
  const std::string& text = InstructionsText();
  ASSERT_THAT(text, testing::EndsWith("\r\n"));
  const auto lines = SplitCrLf(text);
  // Ending in CR LF is what makes the nineteenth, empty element, so 19 elements means exactly 18
  // lines.
  ASSERT_EQ(lines.size(), 19u);  // 18 lines and the empty rest after the last CR LF
  EXPECT_EQ(lines[0], "         使用说明");
  EXPECT_EQ(lines[9], "  在选项中按您自己的阅读习");
  EXPECT_EQ(lines[17], "以任意设置每个GIF文件的页数。");
  EXPECT_EQ(lines[18], "");
  // Each LF must follow a CR and each CR must precede an LF, so that a stray '\n' or '\r' cannot
  // hide inside a line that SplitCrLf left whole.
  for (std::size_t i = 0; i < text.size(); ++i) {  // no bare line feeds or carriage returns
    if (text[i] == '\n') {
      EXPECT_EQ(text[i - 1], '\r') << i;
    } else if (text[i] == '\r') {
      EXPECT_EQ(text[i + 1], '\n') << i;
    }
  }
}

TEST(FixedTexts, AboutIsNameAddressThenIndentedMail) {
  const auto lines = SplitCrLf(AboutText());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("（"), std::string::npos);
  EXPECT_THAT(lines[0], testing::EndsWith("）"));
  // The second line is the mail address, indented by exactly one space.
  EXPECT_THAT(lines[1], testing::MatchesRegex(" [a-z.]+@example\\.com"));
}

TEST(FixedTexts, CaptionsOfEnteredSettings) {
  EXPECT_EQ(WidthCaption(200), "宽200象素");
  EXPECT_EQ(HeightCaption(-10), "高-10象素");
  EXPECT_EQ(VolumeCaption(10), "自动分卷（10页/卷）");
  // The smallest 32-bit value is printed in full, sign included.
  EXPECT_EQ(VolumeCaption(INT32_MIN), "自动分卷（-2147483648页/卷）");
}

TEST(QtFileFilter, PairsBecomeQtFilters) {
  EXPECT_EQ(QtFileFilter("txt|*.txt"), "txt (*.txt)");
  // The text is read as description|pattern pairs: ';' between patterns becomes a space, and the
  // pairs are joined with ";;".
  EXPECT_EQ(QtFileFilter("Text|*.txt;*.text|All|*"), "Text (*.txt *.text);;All (*)");
}

}  // namespace
}  // namespace leafloom

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/JpegDecoder.h"
#include "app/Messages.h"
#include "platform/Errors.h"
#include "tests/support/GifDecode.h"

namespace leafloom {
namespace {

using testing::StartsWith;
using testing::ThrowsMessage;

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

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
  ASSERT_EQ(lines.size(), 19u);  // 18 lines and the empty rest after the last CR LF
  EXPECT_EQ(lines[0], "         使用说明");
  EXPECT_EQ(lines[9], "  在选项中按您自己的阅读习");
  EXPECT_EQ(lines[17], "以任意设置每个GIF文件的页数。");
  EXPECT_EQ(lines[18], "");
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
  EXPECT_THAT(lines[1], testing::MatchesRegex(" [a-z.]+@example\\.com"));
}

TEST(FixedTexts, CaptionsOfEnteredSettings) {
  EXPECT_EQ(WidthCaption(200), "宽200象素");
  EXPECT_EQ(HeightCaption(-10), "高-10象素");
  EXPECT_EQ(VolumeCaption(10), "自动分卷（10页/卷）");
  EXPECT_EQ(VolumeCaption(INT32_MIN), "自动分卷（-2147483648页/卷）");
}

TEST(QtFileFilter, PairsBecomeQtFilters) {
  EXPECT_EQ(QtFileFilter("txt|*.txt"), "txt (*.txt)");
  EXPECT_EQ(QtFileFilter("Text|*.txt;*.text|All|*"), "Text (*.txt *.text);;All (*)");
}

TEST(JpegDecoder, CoverPhotographHasItsScreenUnderThePreview) {
  const auto bytes = testsupport::ReadFileBytes(LEAFLOOM_COVER_JPEG);
  const TJpegImage cover = DecodeJpeg(bytes);
  ASSERT_EQ(cover.Width, 121);
  ASSERT_EQ(cover.Height, 240);
  ASSERT_EQ(cover.Rgb.size(), 121u * 240u * 3u);
  auto at = [&](int x, int y) { return &cover.Rgb[(static_cast<std::size_t>(y) * 121 + x) * 3]; };
  // The window stretches the photograph to 273 x 409 at (24, 0), picking the nearest pixel, and
  // lays the preview over (88, 104)-(232, 280): every photograph pixel under it must be screen.
  for (int wy = 104; wy < 280; ++wy) {
    for (int wx = 88; wx < 232; ++wx) {
      const int x = (wx - 24) * 121 / 273;
      const int y = wy * 240 / 409;
      const std::uint8_t* p = at(x, y);
      ASSERT_LT(p[0] + p[1] + p[2], 3 * 90) << "photograph pixel " << x << "," << y;
    }
  }
  // Around the phone lies an 8-pixel margin of exact white, the colour the window makes
  // see-through (JPEG ringing near the phone's edge must not reach it).
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 121; ++x) {
      if (x >= 8 && x < 112 && y >= 8 && y < 232) continue;
      const std::uint8_t* p = at(x, y);
      ASSERT_EQ(p[0] + p[1] + p[2], 3 * 255) << x << "," << y;
    }
  }
  // The body is silver: light, nearly grey, not white.
  const std::uint8_t* body = at(60, 45);
  EXPECT_GT(body[0], 150);
  EXPECT_LT(body[0], 250);
  EXPECT_LT(std::abs(body[0] - body[2]), 24);
}

TEST(JpegDecoder, RejectsWhatIsNotAJpeg) {
  const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
  EXPECT_THAT([&] { DecodeJpeg(gif); }, ThrowsMessage<EInvalidGraphic>(StartsWith("JPEG error: ")));
  auto truncated = testsupport::ReadFileBytes(LEAFLOOM_COVER_JPEG);
  const std::size_t full = truncated.size();
  for (std::size_t size : {full / 2, std::size_t{40}}) {
    truncated.resize(size);
    EXPECT_THROW(DecodeJpeg(truncated), EInvalidGraphic) << size;
  }
  EXPECT_THROW(DecodeJpeg({}), EInvalidGraphic);
}

}  // namespace
}  // namespace leafloom

// The book converter where a reader's text was at stake: screens too small for a page, volumes
// left over from an earlier run, two books sharing a volume folder, splitting turned on during a
// run, a last page too full for its closing lines, a font changed between books, and volumes a
// chapter asked for alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <string>

#include "conversion/ConversionRun.h"
#include "conversion/TextLayout.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "tests/support/GifDecode.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testsupport::DecodeFileWithGiflib;
using testsupport::ReadFileBytes;
using testsupport::RecordingHost;
using testsupport::TempDir;

// About 25 pages at 144 x 176.
std::string Book(int lines = 160) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += Utf8ToAnsi("天地玄黄，宇宙洪荒。日月盈昃") + std::to_string(i) + "\r\n";
  return text;
}

void Convert(RecordingHost& host, const ConversionSettings& settings = {}, const TFont& font = {}) {
  RunConversion(host, settings, font, host.Files);
}

TEST(BookConverter, ScreenTooSmallFailsBeforeAnythingIsWritten) {
  struct Case {
    std::int32_t Width, Height;
    const char* Message;
  };
  // The default face: "a" 6, "中" 12 wide, lines of 13; a page needs 7 lines, a line the indent
  // and one wide character.
  const Case cases[] = {
      {144, 90,
       "Phone screen too small: this font needs at least 91 pixels of height (39 with --layout "
       "compact)"},
      {144, 0, "Phone screen too small: this font needs at least 91 pixels of height"},
      {0, 0, "Phone screen too small: this font needs at least 91 pixels of height"},
      {0, 176, "Phone screen too small: this font needs at least 24 pixels of width"},
      {23, 176, "Phone screen too small: this font needs at least 24 pixels of width"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    TempDir dir;
    RecordingHost host;
    host.Files = {dir.Write("book.txt", Book())};
    ConversionSettings settings;
    settings.PhoneScreenWidth = c.Width;
    settings.PhoneScreenHeight = c.Height;
    EXPECT_THAT([&] { Convert(host, settings); },
                testing::ThrowsMessage<Exception>(testing::StrEq(c.Message)));
    EXPECT_THAT(dir.List(), ElementsAre("book.txt"));
    EXPECT_TRUE(host.Written.empty());
  }
  // The least size that fits gives pages of one line each.
  TempDir dir;
  RecordingHost host;
  host.Files = {dir.Write("book.txt", Book(3))};
  ConversionSettings settings;
  settings.PhoneScreenWidth = 24;
  settings.PhoneScreenHeight = 91;
  Convert(host, settings);
  ASSERT_TRUE(host.Failures.empty());
  EXPECT_GT(DecodeFileWithGiflib(dir.File("book.txt.gif")).Frames.size(), 30u);
}

TEST(BookConverter, FewerVolumesRemoveTheEarlierRunsLaterOnes) {
  TempDir dir;
  RecordingHost host;
  host.Files = {dir.Write("book.txt", Book())};
  host.Volume = 5;
  Convert(host);
  ASSERT_GT(host.Written.size(), 4u);
  // Files that are not ours keep their place whatever their names.
  for (const char* other :
       {"book/0001.gif", "book/123456.gif", "book/00002.gif.bak", "book/notes.txt"})
    std::filesystem::copy_file(dir.File("book/00001.gif"), dir.File(other));
  std::filesystem::create_directory(dir.File("book/00099.gif"));

  // A rerun that fails leaves every older file as it was.
  const std::vector<std::string> before = dir.List("book");
  const auto third = ReadFileBytes(dir.File("book/00003.gif"));
  RecordingHost failing;
  failing.Files = host.Files;
  failing.Volume = 12;
  ConversionSettings bad;
  bad.Document.ReductionChoice = OctreeColors;
  bad.Document.QuantizerBits = 9;  // 512 colours: the first page fails
  Convert(failing, bad);
  ASSERT_EQ(failing.Failures.size(), 1u);
  EXPECT_EQ(dir.List("book"), before);
  EXPECT_EQ(ReadFileBytes(dir.File("book/00003.gif")), third);

  RecordingHost again;
  again.Files = host.Files;
  again.Volume = 12;
  Convert(again);
  ASSERT_TRUE(again.Failures.empty());
  ASSERT_LT(again.Written.size(), host.Written.size());
  std::vector<std::string> expected = {"0001.gif", "00002.gif.bak", "00099.gif", "123456.gif",
                                       "notes.txt"};
  for (const std::string& path : again.Written)
    expected.push_back(path.substr(dir.File("book/").size()));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.List("book"), expected);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("book/00099.gif")));
}

// Volumes cut at chapters cut the pages there too, whichever front end filled in the settings
// (the browser's module sets what its caller asked for).
TEST(BookConverter, AVolumeAChapterCutsPagesThereWhateverTheCallerSet) {
  std::string text;
  for (int chapter = 1; chapter <= 3; ++chapter)
    text += Utf8ToAnsi("第" +
                       std::string(chapter == 1   ? "一"
                                   : chapter == 2 ? "二"
                                                  : "三") +
                       "章　起\r\n") +
            Book(7 * chapter);
  std::vector<std::vector<std::vector<std::uint8_t>>> runs;
  for (const bool chapters : {false, true}) {
    TempDir dir;
    RecordingHost host;
    host.Files = {dir.Write("book.txt", text)};
    ConversionSettings settings;
    settings.VolumePerChapter = true;
    settings.Chapters = chapters;
    Convert(host, settings);
    ASSERT_TRUE(host.Failures.empty());
    std::vector<std::vector<std::uint8_t>> files;
    for (const std::string& path : host.Written) files.push_back(ReadFileBytes(path));
    runs.push_back(files);
  }
  EXPECT_EQ(runs[0].size(), 3u);  // a volume a chapter
  EXPECT_EQ(runs[0], runs[1]);
}

TEST(BookConverter, SecondBookForTheSameVolumeFolderFailsAndTheFirstStays) {
  TempDir dir;
  RecordingHost host;
  host.Files = {dir.Write("tale.txt", Book()), dir.Write("tale.md", Book(40)),
                dir.Write("other.txt", Book(10))};
  host.Volume = 10;
  Convert(host);
  ASSERT_EQ(host.Failures.size(), 1u);
  EXPECT_EQ(host.Failures[0].Book, dir.File("tale.md"));
  EXPECT_EQ(host.Failures[0].Message, "Volume folder \"" + dir.File("tale") +
                                          "\" already holds the volumes of \"" +
                                          dir.File("tale.txt") + "\" in this run");
  // The books after it are still converted, and the first book's volumes are its own.
  EXPECT_EQ(host.Written.back(), dir.File("other/00001.gif"));
  TempDir solo;
  RecordingHost alone;
  alone.Files = {solo.Write("tale.txt", Book())};
  alone.Volume = 10;
  Convert(alone);
  ASSERT_EQ(dir.List("tale"), solo.List("tale"));
  for (const std::string& name : solo.List("tale"))
    EXPECT_EQ(ReadFileBytes(dir.File("tale/" + name)), ReadFileBytes(solo.File("tale/" + name)))
        << name;
}

TEST(BookConverter, SplittingTurnedOnDuringABookMakesTheFolderThen) {
  TempDir dir;
  RecordingHost host;
  host.Files = {dir.Write("book.txt", Book())};
  host.OnPage = [&host](std::int64_t pages) {
    if (pages == 5) host.Volume = 3;
  };
  Convert(host);
  ASSERT_TRUE(host.Failures.empty());
  // The file started beside the book ends as the first volume; every page is in a volume.
  std::size_t frames = 0;
  for (const std::string& name : dir.List("book"))
    frames += DecodeFileWithGiflib(dir.File("book/" + name)).Frames.size();
  EXPECT_EQ(static_cast<std::int64_t>(frames), host.Pages);
  EXPECT_THAT(dir.List(), ElementsAre("book", "book.txt"));
}

// Volume sizes are 64-bit on every target: a limit past 4 GiB holds the whole book in one
// volume, where its low 32 bits alone (9000) would cut it into many.
TEST(BookConverter, VolumeSizeLimitsPast32BitsHoldTheWholeBook) {
  const auto volumesFor = [](std::int64_t limit) {
    TempDir dir;
    RecordingHost host;
    host.Files = {dir.Write("book.txt", Book())};
    ConversionSettings settings;
    settings.MaxVolumeBytes = limit;
    Convert(host, settings);
    EXPECT_TRUE(host.Failures.empty()) << limit;
    EXPECT_THAT(host.Warnings, testing::IsEmpty()) << limit;
    EXPECT_EQ(
        std::accumulate(host.WrittenFrames.begin(), host.WrittenFrames.end(), std::int64_t{0}),
        host.Pages)
        << limit;
    return host.Written.size();
  };
  EXPECT_GT(volumesFor(9000), 1u);
  for (const std::int64_t limit : {(std::int64_t{1} << 32) + 9000, std::int64_t{UINT32_MAX},
                                   std::numeric_limits<std::int64_t>::max()})
    EXPECT_EQ(volumesFor(limit), 1u) << limit;
}

TEST(BookConverter, LastPageKeepsEveryClosingLineWhole) {
  // A page of 176 pixels shows 13 whole lines of 13 pixels; full pages hold 7 display lines.
  constexpr std::int32_t kLinesPerPage = 7, kRows = 13;
  for (int lines = 0; lines < 2 * kLinesPerPage; ++lines) {
    SCOPED_TRACE(lines);
    std::vector<std::string> display(static_cast<std::size_t>(lines), "  x");
    std::string finalPage;
    PaginateDisplayLines(
        display, kLinesPerPage,
        [&](const std::string& text, std::int64_t, bool final) {
          if (final) finalPage = text;
        },
        nullptr);
    const std::vector<std::string> rows = SplitLines(finalPage);
    EXPECT_LE(static_cast<int>(rows.size()), kRows);
    // Two empty lines on top wherever they fit, one where the page is nearly full.
    const int onLastPage = lines % kLinesPerPage;
    const std::string top = onLastPage == kLinesPerPage - 1 ? "\r\n  x" : "\r\n\r\n";
    EXPECT_TRUE(finalPage.starts_with(top)) << finalPage;
    EXPECT_EQ(rows.back(), CreditLines().back());
  }
}

TEST(BookConverter, CreditLinesNameTheMakerOfTheAboutText) {
  std::string credits;
  for (const std::string& line : CreditLines()) credits += AnsiToUtf8(line) + "\n";
  EXPECT_EQ(credits, "  叶知秋 设计制作\n  青溪市\n  桂花巷12号\n  邮编 999017\n");
}

// A host whose page font the test changes between books, as the window's font dialog does.
class FontHost : public RecordingHost {
 public:
  std::optional<TFont> Font;
  std::function<void()> AfterFile;
  std::optional<TFont> PageFont() override { return Font; }
  void FileWritten(const std::string& path, std::int32_t frames, std::int64_t bytes) override {
    RecordingHost::FileWritten(path, frames, bytes);
    if (AfterFile) AfterFile();
  }
};

TEST(BookConverter, FontChosenDuringARunDrawsTheNextBook) {
  TFont larger;
  larger.Height = -16;
  larger.Bold = true;
  TempDir dir;
  FontHost host;
  host.Files = {dir.Write("a.txt", Book()), dir.Write("b.txt", Book())};
  host.AfterFile = [&] { host.Font = larger; };
  Convert(host);
  ASSERT_TRUE(host.Failures.empty());
  // The first book keeps the run's font; the second is measured and drawn in the new one, as a
  // run started with it draws it.
  TempDir reference;
  RecordingHost before, after;
  before.Files = {reference.Write("a.txt", Book())};
  after.Files = {reference.Write("b.txt", Book())};
  Convert(before);
  Convert(after, ConversionSettings{}, larger);
  EXPECT_EQ(ReadFileBytes(dir.File("a.txt.gif")), ReadFileBytes(reference.File("a.txt.gif")));
  EXPECT_EQ(ReadFileBytes(dir.File("b.txt.gif")), ReadFileBytes(reference.File("b.txt.gif")));
  EXPECT_GT(host.WrittenFrames[1], host.WrittenFrames[0]);
  // The text stays page blue in any font.
  const auto decoded = DecodeFileWithGiflib(dir.File("b.txt.gif"));
  int blue = 0, other = 0;
  for (int y = 0; y < decoded.Frames[0].Height; ++y)
    for (int x = 0; x < decoded.Frames[0].Width; ++x) {
      const testsupport::RgbTriple c = decoded.ColorAt(0, x, y);
      // Blue, white, or a shade between them where edges are smoothed.
      blue += c == testsupport::RgbTriple{0, 0, 255};
      other += c[0] != c[1] || c[2] != 255;
    }
  EXPECT_GT(blue, 0);
  EXPECT_EQ(other, 0);
}

TEST(SecondsPerPage, OnlyWhatAFrameDelayHolds) {
  for (const std::int32_t seconds : {0, 1, 5, 655})
    EXPECT_NO_THROW(RequireSecondsPerPage(seconds)) << seconds;
  for (const std::int32_t seconds : {-1, 656, 1000, std::numeric_limits<std::int32_t>::min()})
    EXPECT_THAT([&] { RequireSecondsPerPage(seconds); },
                testing::ThrowsMessage<Exception>(
                    testing::StrEq("Seconds per page must be from 1 to 655 (0: 5 seconds)")))
        << seconds;
}

}  // namespace
}  // namespace leafloom

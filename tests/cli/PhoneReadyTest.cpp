// Files for small phones through leafloom-cli: compact colour tables, volumes capped by size and
// the compact page layout, each file read back through giflib.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/CliRunner.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::HasSubstr;
using testsupport::CliResult;
using testsupport::DecodedGif;
using testsupport::DecodeFileWithGiflib;
using testsupport::RgbTriple;
using testsupport::TempDir;

// Every test drives the same command-line binary, whose path comes from the LEAFLOOM_CLI_PATH
// build definition; each run returns the exit code, standard output and standard error.
const testsupport::CliRunner cli(LEAFLOOM_CLI_PATH);

// About 30 pages at 144 x 176, Chinese and Latin.
std::string Book(int lines = 90) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。Leafloom " + std::to_string(i) + "\r\n";
  return text;
}

// Every pixel of every frame through its active table, frame after frame.
std::vector<std::vector<RgbTriple>> Pixels(const DecodedGif& gif) {
  std::vector<std::vector<RgbTriple>> frames;
  // FrameColors resolves each index through the table that frame uses, so two files with different
  // tables but the same picture compare equal.
  for (std::size_t f = 0; f < gif.Frames.size(); ++f) frames.push_back(gif.FrameColors(f));
  return frames;
}

void ExpectPageFrames(const DecodedGif& gif, int delayCs) {
  ASSERT_FALSE(gif.Frames.empty());
  // A loop count of 0 in the looping extension means the animation repeats without end; only the
  // first frame is checked for it.
  EXPECT_TRUE(gif.Frames[0].HasLoop);
  EXPECT_EQ(gif.Frames[0].LoopCount, 0);
  for (const auto& frame : gif.Frames) {
    EXPECT_TRUE(frame.HasControl);
    // Delays are in hundredths of a second: 700 matches the -s 7 runs, and 500 is what runs
    // without -s give.
    EXPECT_EQ(frame.DelayCs, delayCs);
  }
}

TEST(CompactPalette, SamePixelsInTablesOfTheColorsUsed) {
  for (const bool smooth : {false, true}) {
    SCOPED_TRACE(smooth ? "smooth" : "crisp");
    TempDir dir;
    const std::string book = dir.Write("book.txt", Book());
    std::vector<std::string> args = {"-q", "-s", "7"};
    if (smooth) args.push_back("--smooth");
    args.push_back(book);
    ASSERT_EQ(cli.Run(args).exit, 0);
    // Both runs write book.txt.gif, so the reference from the run without --palette is moved aside
    // before the second run.
    std::filesystem::rename(book + ".gif", dir.File("default.gif"));
    args.insert(args.begin(), {"--palette", "compact"});
    const CliResult r = cli.Run(args);
    ASSERT_EQ(r.exit, 0) << r.err;

    const DecodedGif standard = DecodeFileWithGiflib(dir.File("default.gif"));
    const DecodedGif compact = DecodeFileWithGiflib(book + ".gif");
    ASSERT_EQ(compact.Frames.size(), standard.Frames.size());
    ExpectPageFrames(compact, 700);
    // The same colour at every pixel of every frame, in a smaller file: the compact tables change
    // only how colours are stored.
    EXPECT_EQ(Pixels(compact), Pixels(standard));
    EXPECT_LT(std::filesystem::file_size(book + ".gif"),
              std::filesystem::file_size(dir.File("default.gif")));
    if (!smooth) {
      // Blue on white: one global table of the two colours, and no frame carries its own.
      EXPECT_THAT(compact.GlobalColors,
                  testing::UnorderedElementsAre(RgbTriple{0, 0, 255}, RgbTriple{255, 255, 255}));
      for (const auto& frame : compact.Frames) EXPECT_TRUE(frame.LocalColors.empty());
    } else {
      // Shades differ from page to page: whatever table a frame has holds a power of two.
      for (const auto& frame : compact.Frames) {
        const std::size_t n =
            frame.LocalColors.empty() ? compact.GlobalColors.size() : frame.LocalColors.size();
        // n & (n - 1) clears the lowest set bit, so it is zero for a power of two: 8 & 7 = 0 but 6
        // & 5 = 4. Below 256 means a table smaller than the full one.
        EXPECT_EQ(n & (n - 1), 0u);
        EXPECT_LT(n, 256u);
      }
    }
  }
}

TEST(MaxVolumeBytes, VolumesStayUnderTheLimitAndHoldEveryPageInOrder) {
  struct Case {
    std::vector<std::string> Options;
    std::uintmax_t Limit;
    std::size_t MostFrames;  // per volume
  };
  // 20k is read as 20 * 1024 bytes. A MostFrames of 1000 leaves the frame count unchecked in
  // practice; with -p 5 no volume may hold more than five pages.
  const Case cases[] = {
      {{"--max-volume-bytes", "20k"}, 20 * 1024, 1000},
      {{"--max-volume-bytes", "20k", "-p", "5"}, 20 * 1024, 5},
      {{"--max-volume-bytes", "9000", "--palette", "compact"}, 9000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Options));
    TempDir dir;
    const std::string book = dir.Write("book.txt", Book());
    ASSERT_EQ(cli.Run({"-q", book}).exit, 0);
    const DecodedGif whole = DecodeFileWithGiflib(book + ".gif");
    std::vector<std::string> args = c.Options;
    args.insert(args.end(), {"-q", book});
    const CliResult r = cli.Run(args);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::vector<std::vector<RgbTriple>> pages;
    const auto names = dir.List("book");
    // More than two volumes shows the limit really split the book.
    ASSERT_GT(names.size(), 2u);
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::string path = dir.File("book/" + name);
      EXPECT_LE(std::filesystem::file_size(path), c.Limit);
      EXPECT_THAT(r.out, HasSubstr(path + ": "));
      const DecodedGif volume = DecodeFileWithGiflib(path);
      EXPECT_LE(volume.Frames.size(), c.MostFrames);
      ExpectPageFrames(volume, 500);
      // Pages are appended in the order dir.List returns the names, so that order must be the page
      // order for the comparison below to hold.
      for (auto& frame : Pixels(volume)) pages.push_back(std::move(frame));
    }
    EXPECT_EQ(pages, Pixels(whole));
  }
}

TEST(MaxVolumeBytes, AFrameOverTheLimitHasItsVolumeAloneWithAWarning) {
  TempDir dir;
  const std::string book = dir.Write("book.txt", Book(10));
  ASSERT_EQ(cli.Run({"-q", book}).exit, 0);
  const std::size_t pages = DecodeFileWithGiflib(book + ".gif").Frames.size();
  // With 1k every page of this ten-line book is over the limit, so each page must get a volume and
  // a warning of its own.
  const CliResult r = cli.Run({"-q", "--max-volume-bytes", "1k", book});
  ASSERT_EQ(r.exit, 0) << r.err;
  const auto names = dir.List("book");
  ASSERT_EQ(names.size(), pages);
  std::string warnings;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(DecodeFileWithGiflib(dir.File("book/" + names[i])).Frames.size(), 1u);
    // Warnings number pages from 1, one line each, in page order, with nothing else on standard
    // error.
    warnings += book + ": page " + std::to_string(i + 1) +
                " alone takes more than 1024 bytes; its volume holds it alone\n";
  }
  EXPECT_EQ(r.err, warnings);
}

TEST(MaxVolumeBytes, ByteCountsAndTheirErrors) {
  TempDir dir;
  const std::string book = dir.Write("book.txt", Book(3));
  // Zero, a negative, trailing junk, a unit with no number, a fraction and a value past the
  // largest 64-bit unsigned number are all refused with exit code 2.
  for (const char* bad : {"0", "-5", "12x", "k", "1.5M", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    const CliResult r = cli.Run({"-q", "--max-volume-bytes", bad, book});
    EXPECT_EQ(r.exit, 2);
    EXPECT_THAT(r.err, HasSubstr("--max-volume-bytes"));
  }
  // A refused option leaves no volume directory behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("book")));
  // 1M takes the whole small book in one volume.
  ASSERT_EQ(cli.Run({"-q", "--max-volume-bytes", "1M", book}).exit, 0);
  // Volume names are five digits, zero-padded, starting at 1.
  EXPECT_EQ(dir.List("book"), std::vector<std::string>{"00001.gif"});
}

TEST(CompactLayout, MorePagesOfTextOnSmallScreens) {
  // Lines short enough to stay one display line each.
  std::string text;
  for (int i = 0; i < 21; ++i) text += "line " + std::to_string(i) + "\r\n";
  struct Case {
    std::string Width, Height;
    bool Compact;
    std::size_t Frames;  // 21 lines on pages of (H div 13) - 6, or - 2 compact, and the last page
  };
  // For 128 x 128, 128 div 13 = 9 gives 3 lines a page, 21 / 3 = 7 pages plus the last makes 8;
  // compact gives 7 lines, 3 pages plus the last makes 4; 220 compact gives 14 lines, 1 page plus
  // the last makes 2.
  const Case cases[] = {
      {"128", "128", false, 8},
      {"128", "128", true, 4},
      {"96", "65", true, 8},
      {"176", "220", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Width + " x " + c.Height + (c.Compact ? " compact" : ""));
    TempDir dir;
    const std::string book = dir.Write("book.txt", text);
    std::vector<std::string> args = {"-q", "-W", c.Width, "-H", c.Height, book};
    if (c.Compact) args.insert(args.begin(), {"--layout", "compact"});
    const CliResult r = cli.Run(args);
    ASSERT_EQ(r.exit, 0) << r.err;
    const DecodedGif gif = DecodeFileWithGiflib(book + ".gif");
    EXPECT_EQ(gif.Frames.size(), c.Frames);
    EXPECT_EQ(gif.ScreenWidth, std::stoi(c.Width));
    EXPECT_EQ(gif.ScreenHeight, std::stoi(c.Height));
  }
  // The standard layout on the smallest screen says what would help.
  TempDir dir;
  const std::string book = dir.Write("book.txt", text);
  const CliResult r = cli.Run({"-q", "-W", "96", "-H", "65", book});
  EXPECT_EQ(r.exit, 1);
  // 65 div 13 = 5 leaves 5 - 6 = -1 lines; the quoted heights are where one line first fits: 91
  // div 13 = 7, 7 - 6 = 1, and 39 div 13 = 3, 3 - 2 = 1.
  EXPECT_EQ(r.err,
            "Phone screen too small: this font needs at least 91 pixels of height (39 with "
            "--layout compact)\n");
  // The failed run leaves no GIF, only the book.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"book.txt"});
}

}  // namespace
}  // namespace leafloom

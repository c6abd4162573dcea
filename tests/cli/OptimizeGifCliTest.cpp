// leafloom-cli --optimize-gif: GIF files optimised in place, one line each, the original kept
// where the new file would be no smaller or the original is damaged, and usage errors refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/CliRunner.h"
#include "tests/support/GifComposite.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

const testsupport::CliRunner cli(LEAFLOOM_CLI_PATH);

// What giflib shows of a file: every screen with its delay (the optimiser merges repeated
// screens, which a comparison of runs allows).
std::vector<std::pair<std::vector<testsupport::CompositePixel>, int>> Shows(
    const std::string& path) {
  const testsupport::DecodedGif gif = testsupport::DecodeFileWithGiflib(path);
  std::vector<std::pair<std::vector<testsupport::CompositePixel>, int>> runs;
  const auto screens = testsupport::Composite(gif);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (!runs.empty() && runs.back().first == screens[i])
      runs.back().second += gif.Frames[i].DelayCs;
    else
      runs.emplace_back(screens[i], gif.Frames[i].DelayCs);
  }
  return runs;
}

TEST(OptimizeGifCli, OptimisesInPlaceAndKeepsWhatItCannotBetter) {
  TempDir dir;
  std::filesystem::copy_file(LEAFLOOM_SAMPLE_BOOK, dir.File("book.txt"));
  ASSERT_EQ(cli.Run({"-q", dir.File("book.txt")}).exit, 0);
  const std::string book = dir.File("book.txt.gif");
  const auto before = Shows(book);
  const auto bytes = ReadFileBytes(book);
  for (const char* level : {"--optimize-gif=crop", "--optimize-gif"}) {
    SCOPED_TRACE(level);
    const std::string copy = dir.File(std::string(level).ends_with("crop") ? "c.gif" : "f.gif");
    std::filesystem::copy_file(book, copy);
    const auto r = cli.Run({level, copy});
    EXPECT_EQ(r.exit, 0) << r.err;
    const auto after = ReadFileBytes(copy);
    EXPECT_LT(after.size(), bytes.size());
    EXPECT_EQ(
        r.out, copy + ": " + std::to_string(bytes.size()) + " -> " + std::to_string(after.size()) +
                   " bytes (" +
                   [&] {
                     char percent[16];
                     std::snprintf(percent, sizeof percent, "%.1f",
                                   100.0 * static_cast<double>(after.size()) /
                                       static_cast<double>(bytes.size()));
                     return std::string(percent);
                   }() +
                   " %)\n");
    EXPECT_TRUE(Shows(copy) == before);
    // Once optimised, a second pass finds nothing to gain and leaves the file as it is.
    const auto again = cli.Run({level, copy});
    EXPECT_EQ(again.exit, 0);
    EXPECT_EQ(again.out, copy + ": " + std::to_string(after.size()) + " bytes, kept: no smaller\n");
    EXPECT_TRUE(ReadFileBytes(copy) == after);
  }
  // A .gif named here is a GIF to optimise, never a book to convert.
  EXPECT_FALSE(std::filesystem::exists(dir.File("c.gif.gif")));
}

TEST(OptimizeGifCli, FaultsAndUsageErrors) {
  TempDir dir;
  std::filesystem::copy_file(LEAFLOOM_SAMPLE_BOOK, dir.File("book.txt"));
  ASSERT_EQ(cli.Run({"-q", "-p", "3", dir.File("book.txt")}).exit, 0);
  // A damaged frame: the data of the first volume cut short; the file stays as it is.
  std::vector<std::uint8_t> cut = ReadFileBytes(dir.File("book/00001.gif"));
  cut.resize(cut.size() - 200);
  const std::string damaged =
      dir.Write("damaged.gif", std::string(reinterpret_cast<const char*>(cut.data()), cut.size()));
  const std::string whole = dir.File("book/00002.gif");
  const auto r = cli.Run({"--optimize-gif", damaged, dir.File("missing.gif"), whole});
  EXPECT_EQ(r.exit, 1);
  EXPECT_THAT(r.out, HasSubstr(damaged + ": " + std::to_string(cut.size()) +
                               " bytes, kept: a frame's data is damaged\n"));
  EXPECT_THAT(r.out, HasSubstr(whole + ": "));  // the files after a failure are still done
  EXPECT_THAT(r.err, HasSubstr(dir.File("missing.gif") + ": Cannot open file"));
  EXPECT_TRUE(ReadFileBytes(damaged) == cut);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--optimize-gif=max", whole},
        std::vector<std::string>{"--optimize-gif", "-o", dir.File("x.gif"), whole},
        std::vector<std::string>{"--optimize-gif", "--info", whole}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto usage = cli.Run(args);
    EXPECT_EQ(usage.exit, 2);
    EXPECT_THAT(usage.err, HasSubstr("--help"));
  }
}

}  // namespace
}  // namespace leafloom

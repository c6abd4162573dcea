// leafloom-cli --optimize while converting, and --optimize-gif: GIF files optimised in place, one
// line each, the original kept
// where the new file would be no smaller or the original is damaged, and usage errors refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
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
  for (const std::string level : {"--optimize-gif=crop", "--optimize-gif", "--optimize-gif=max"}) {
    SCOPED_TRACE(level);
    const std::string copy = dir.File(level.substr(level.size() - 3) + ".gif");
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
  EXPECT_FALSE(std::filesystem::exists(dir.File("rop.gif.gif")));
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
       {std::vector<std::string>{"--optimize-gif=most", whole},
        std::vector<std::string>{"--optimize-gif", "-o", dir.File("x.gif"), whole},
        std::vector<std::string>{"--optimize-gif", "--info", whole}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto usage = cli.Run(args);
    EXPECT_EQ(usage.exit, 2);
    EXPECT_THAT(usage.err, HasSubstr("--help"));
  }
}

// Every screen of the files in order, with its delay, repeated screens merged (also across
// files, as volumes read one after another).
std::vector<std::pair<std::vector<testsupport::CompositePixel>, int>> ShowsAll(
    const std::vector<std::string>& paths) {
  std::vector<std::pair<std::vector<testsupport::CompositePixel>, int>> runs;
  for (const std::string& path : paths)
    for (auto& run : Shows(path)) {
      if (!runs.empty() && runs.back().first == run.first)
        runs.back().second += run.second;
      else
        runs.push_back(std::move(run));
    }
  return runs;
}

std::vector<std::string> GifsIn(const std::string& folder) {
  std::vector<std::string> gifs;
  for (const std::string& name : testsupport::ListFolder(folder))
    if (name.ends_with(".gif")) gifs.push_back(folder + "/" + name);
  return gifs;
}

TEST(OptimizeCli, ConvertingWritesSmallerFilesThatShowTheSamePages) {
  struct Case {
    const char* Name;
    std::vector<std::string> Options;
  };
  const Case cases[] = {
      {"default", {}},
      {"crop", {"--optimize=crop"}},
      {"max", {"--optimize=max"}},
      {"smooth 240 x 320", {"--smooth", "-W", "240", "-H", "320"}},
      {"octree, Floyd-Steinberg", {"--reduction", "octree", "--dither", "floyd-steinberg"}},
      {"compact palette, rle", {"--palette", "compact", "--encoder", "rle"}},
      {"volumes", {"-p", "7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    std::filesystem::copy_file(LEAFLOOM_SAMPLE_BOOK, dir.File("plain.txt"));
    std::filesystem::copy_file(LEAFLOOM_SAMPLE_BOOK, dir.File("small.txt"));
    std::vector<std::string> plain = {"-q"}, small = {"-q", "-j", "2"};
    plain.insert(plain.end(), c.Options.begin(), c.Options.end());
    small.insert(small.end(), c.Options.begin(), c.Options.end());
    std::erase_if(plain, [](const std::string& o) { return o.starts_with("--optimize"); });
    if (std::ranges::none_of(small, [](const std::string& o) { return o.starts_with("--opt"); }))
      small.push_back("--optimize");
    plain.push_back(dir.File("plain.txt"));
    small.push_back(dir.File("small.txt"));
    ASSERT_EQ(cli.Run(plain).exit, 0);
    const auto r = cli.Run(small);
    ASSERT_EQ(r.exit, 0) << r.err;
    const bool volumes = !c.Options.empty() && c.Options.front() == "-p";
    const std::vector<std::string> before =
        volumes ? GifsIn(dir.File("plain")) : std::vector{dir.File("plain.txt.gif")};
    const std::vector<std::string> after =
        volumes ? GifsIn(dir.File("small")) : std::vector{dir.File("small.txt.gif")};
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      SCOPED_TRACE(after[i]);
      EXPECT_LT(std::filesystem::file_size(after[i]), std::filesystem::file_size(before[i]));
      EXPECT_TRUE(Shows(after[i]) == Shows(before[i]));
      // Every file opens on a whole page, for viewers that show only the first frame.
      const testsupport::DecodedGif gif = testsupport::DecodeFileWithGiflib(after[i]);
      const testsupport::DecodedFrame& first = gif.Frames.front();
      EXPECT_EQ(std::tuple(first.Left, first.Top, first.Width, first.Height),
                std::tuple(0, 0, gif.ScreenWidth, gif.ScreenHeight));
      EXPECT_EQ(first.LoopCount, 0);
    }
  }
}

// Whether every page of a plain file (whole pages, one a frame) draws only colours its first page
// draws.
bool PagesKeepToFirstPageColors(const std::string& path) {
  const testsupport::DecodedGif gif = testsupport::DecodeFileWithGiflib(path);
  const std::vector<testsupport::RgbTriple> first = gif.FrameColors(0);
  const std::set<testsupport::RgbTriple> colors(first.begin(), first.end());
  for (std::size_t i = 1; i < gif.Frames.size(); ++i)
    for (const testsupport::RgbTriple& c : gif.FrameColors(i))
      if (!colors.contains(c)) return false;
  return true;
}

// README: "where the pages keep to the first page's colours, as at the defaults, the very bytes
// `--optimize-gif` makes of the plain file". Where pages bring colours of their own (a palette
// per page), the one-pass file shows the same and is no larger but for the global table's room.
TEST(OptimizeCli, ConvertingOptimisedMakesWhatOptimisingThePlainFileMakes) {
  struct Case {
    const char* Name;
    std::vector<std::string> Options;
    bool KeepsToFirstPageColors;
  };
  // Where pages bring colours of their own, the one-pass file keeps a whole global table for
  // them, where the file optimised afterwards knows how many came: at most its 768 bytes over.
  constexpr std::size_t kRoomKept = 768;
  const Case cases[] = {
      {"default", {}, true},
      {"compact palette", {"--palette", "compact"}, true},
      {"rle", {"--encoder", "rle"}, true},
      {"smooth", {"--smooth"}, true},
      {"octree, Floyd-Steinberg, smooth",
       {"--reduction", "octree", "--dither", "floyd-steinberg", "--smooth"},
       false},
      {"16-colour octree, Stucki, smooth",
       {"--reduction", "octree", "--colour-bits", "4", "--dither", "stucki", "--smooth"},
       false},
      {"volumes", {"-p", "7"}, true},
  };
  for (const Case& c : cases)
    for (const std::string level : {"crop", "full", "max"}) {
      SCOPED_TRACE(std::string(c.Name) + ", " + level);
      TempDir dir;
      std::filesystem::copy_file(LEAFLOOM_SAMPLE_BOOK, dir.File("plain.txt"));
      std::filesystem::copy_file(LEAFLOOM_SAMPLE_BOOK, dir.File("small.txt"));
      std::vector<std::string> plain = {"-q"}, small = {"-q", "--optimize=" + level};
      plain.insert(plain.end(), c.Options.begin(), c.Options.end());
      small.insert(small.end(), c.Options.begin(), c.Options.end());
      plain.push_back(dir.File("plain.txt"));
      small.push_back(dir.File("small.txt"));
      ASSERT_EQ(cli.Run(plain).exit, 0);
      const auto r = cli.Run(small);
      ASSERT_EQ(r.exit, 0) << r.err;
      const bool volumes = !c.Options.empty() && c.Options.front() == "-p";
      const std::vector<std::string> before =
          volumes ? GifsIn(dir.File("plain")) : std::vector{dir.File("plain.txt.gif")};
      const std::vector<std::string> onePass =
          volumes ? GifsIn(dir.File("small")) : std::vector{dir.File("small.txt.gif")};
      ASSERT_EQ(onePass.size(), before.size());
      ASSERT_GT(before.size(), volumes ? 1u : 0u);
      std::vector<std::string> afterwards;
      for (std::size_t i = 0; i < before.size(); ++i) {
        afterwards.push_back(dir.File("after" + std::to_string(i) + ".gif"));
        std::filesystem::copy_file(before[i], afterwards.back());
      }
      std::vector<std::string> optimise = {"--optimize-gif=" + level};
      optimise.insert(optimise.end(), afterwards.begin(), afterwards.end());
      ASSERT_EQ(cli.Run(optimise).exit, 0);
      for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(onePass[i]);
        ASSERT_EQ(PagesKeepToFirstPageColors(before[i]), c.KeepsToFirstPageColors);
        const auto made = ReadFileBytes(onePass[i]);
        const auto optimised = ReadFileBytes(afterwards[i]);
        if (c.KeepsToFirstPageColors) {
          EXPECT_TRUE(made == optimised) << made.size() << " bytes against " << optimised.size();
        } else {
          EXPECT_LE(made.size(), optimised.size() + kRoomKept);
          EXPECT_TRUE(Shows(onePass[i]) == Shows(afterwards[i]));
        }
      }
    }
}

TEST(OptimizeCli, VolumeSizeLimitCountsOptimisedBytes) {
  TempDir dir;
  std::filesystem::copy_file(LEAFLOOM_SAMPLE_BOOK, dir.File("book.txt"));
  const auto whole = cli.Run({"-q", "--optimize", dir.File("book.txt")});
  ASSERT_EQ(whole.exit, 0) << whole.err;
  const auto wholeSize = std::filesystem::file_size(dir.File("book.txt.gif"));
  const std::int64_t limit = 12 * 1024;
  const auto r = cli.Run({"-q", "--optimize", "--max-volume-bytes", "12k", dir.File("book.txt")});
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::vector<std::string> volumes = GifsIn(dir.File("book"));
  // Optimised, the book fills about six volumes of 12 KiB; counted before optimising, it would
  // take twice as many.
  EXPECT_GE(volumes.size(), static_cast<std::size_t>(wholeSize / limit));
  EXPECT_LE(volumes.size(), static_cast<std::size_t>(wholeSize / limit) + 2);
  for (const std::string& volume : volumes) {
    SCOPED_TRACE(volume);
    EXPECT_LE(static_cast<std::int64_t>(std::filesystem::file_size(volume)), limit);
  }
  // The volumes, read one after another, show the book's pages.
  EXPECT_TRUE(ShowsAll(volumes) == ShowsAll({dir.File("book.txt.gif")}));
}

}  // namespace
}  // namespace leafloom

// Chapters and Chinese line breaking through leafloom-cli: pages cut at headings, a volume per
// chapter with its contents.txt, and the files left as they were when the options are not given
// or have nothing to act on. Every GIF is read back through giflib.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "tests/support/CliRunner.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::CliResult;
using testsupport::DecodedGif;
using testsupport::DecodeFileWithGiflib;
using testsupport::ReadFileBytes;
using testsupport::ReadFileText;
using testsupport::TempDir;

const testsupport::CliRunner cli(LEAFLOOM_CLI_PATH);

// At a height of 130 pixels a face 12 or 13 pixels high leaves 10 rows: four lines a page.
const std::vector<std::string> kFourLines = {"-q", "-H", "130"};

// Page 1: 序言; pages 2-3: the first chapter (heading and five lines); page 4: the second
// chapter, cut by the third heading; page 5, the last: the third chapter.
const std::string kBook =
    "序言在此\r\n"
    "第一章 风起\r\n甲一\r\n甲二\r\n甲三\r\n甲四\r\n甲五\r\n"
    "第2章 云涌\r\n乙一\r\n"
    "第三回 月落\r\n丙一\r\n";

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

void ExpectSameFrames(const std::vector<const testsupport::DecodedFrame*>& frames,
                      const DecodedGif& whole) {
  ASSERT_EQ(frames.size(), whole.Frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_EQ(frames[i]->Indices, whole.Frames[i].Indices);
    EXPECT_EQ(frames[i]->LocalColors, whole.Frames[i].LocalColors);
    EXPECT_EQ(frames[i]->DelayCs, whole.Frames[i].DelayCs);
  }
}

TEST(ChaptersCli, HeadingsStartPagesAndVolumesWithTheirContents) {
  TempDir dir;
  const std::string book = dir.Write("book.txt", kBook);

  // Without the options the 11 lines fill two pages and the last page takes the rest.
  ASSERT_EQ(cli.Run(With(kFourLines, {book})).exit, 0);
  EXPECT_EQ(DecodeFileWithGiflib(book + ".gif").Frames.size(), 3u);

  CliResult r = cli.Run(With(kFourLines, {"--chapters", book}));
  ASSERT_EQ(r.exit, 0) << r.err;
  const DecodedGif whole = DecodeFileWithGiflib(book + ".gif");
  EXPECT_EQ(whole.Frames.size(), 5u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("book"))) << "--chapters alone makes no volumes";

  r = cli.Run(With(kFourLines, {"--volume-per-chapter", book}));
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_THAT(dir.List("book"),
              ElementsAre("00001.gif", "00002.gif", "00003.gif", "00004.gif", "contents.txt"));
  EXPECT_EQ(ReadFileText(dir.File("book/contents.txt")),
            "00001.gif\t1-1\t序言在此\n"
            "00002.gif\t2-3\t第一章 风起\n"
            "00003.gif\t4-4\t第2章 云涌\n"
            "00004.gif\t5-5\t第三回 月落\n");
  // contents.txt comes after the volumes and is no GIF: the lines name the four volumes only.
  EXPECT_THAT(r.out, HasSubstr("book/00004.gif: 1 frames"));
  EXPECT_THAT(r.out, testing::Not(HasSubstr("contents.txt")));

  // The volumes hold the very frames of the single file, in order.
  std::vector<DecodedGif> volumes;
  for (const char* name : {"00001.gif", "00002.gif", "00003.gif", "00004.gif"})
    volumes.push_back(DecodeFileWithGiflib(dir.File("book/") + name));
  std::vector<std::size_t> sizes;
  std::vector<const testsupport::DecodedFrame*> frames;
  for (const DecodedGif& volume : volumes) {
    sizes.push_back(volume.Frames.size());
    for (const auto& frame : volume.Frames) frames.push_back(&frame);
  }
  EXPECT_THAT(sizes, ElementsAre(1u, 2u, 1u, 1u));
  ExpectSameFrames(frames, whole);

  // A page limit still cuts a long chapter; the volume that goes on with a chapter is named by
  // its first words. The earlier run's fifth name is taken again, none is stale.
  r = cli.Run(With(kFourLines, {"--volume-per-chapter", "-p", "1", book}));
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(ReadFileText(dir.File("book/contents.txt")),
            "00001.gif\t1-1\t序言在此\n"
            "00002.gif\t2-2\t第一章 风起\n"
            "00003.gif\t3-3\t甲四\n"
            "00004.gif\t4-4\t第2章 云涌\n"
            "00005.gif\t5-5\t第三回 月落\n");
  EXPECT_EQ(dir.List("book").size(), 6u);

  // Back to a volume per chapter: the fifth volume is stale and goes, and so does its line.
  r = cli.Run(With(kFourLines, {"--volume-per-chapter", book}));
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_THAT(dir.List("book"),
              ElementsAre("00001.gif", "00002.gif", "00003.gif", "00004.gif", "contents.txt"));
  EXPECT_EQ(ReadFileText(dir.File("book/contents.txt")).find("00005"), std::string::npos);
}

TEST(ChaptersCli, SizeLimitCutsChaptersToo) {
  TempDir dir;
  const std::string book = dir.Write("book.txt", kBook);
  ASSERT_EQ(cli.Run(With(kFourLines, {"--chapters", book})).exit, 0);
  const DecodedGif whole = DecodeFileWithGiflib(book + ".gif");
  ASSERT_EQ(whole.Frames.size(), 5u);
  // A limit of one byte gives every frame a volume of its own (with a warning for each).
  const CliResult r =
      cli.Run(With(kFourLines, {"--volume-per-chapter", "--max-volume-bytes", "1", book}));
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("page 3 alone takes more than 1 bytes"));
  EXPECT_EQ(ReadFileText(dir.File("book/contents.txt")),
            "00001.gif\t1-1\t序言在此\n"
            "00002.gif\t2-2\t第一章 风起\n"
            "00003.gif\t3-3\t甲四\n"
            "00004.gif\t4-4\t第2章 云涌\n"
            "00005.gif\t5-5\t第三回 月落\n");
  std::vector<const testsupport::DecodedFrame*> frames;
  std::vector<DecodedGif> volumes;
  for (int v = 1; v <= 5; ++v)
    volumes.push_back(DecodeFileWithGiflib(dir.File("book/0000" + std::to_string(v) + ".gif")));
  for (const DecodedGif& volume : volumes)
    for (const auto& frame : volume.Frames) frames.push_back(&frame);
  ExpectSameFrames(frames, whole);
}

TEST(ChaptersCli, FailedBookKeepsTheOlderContents) {
  TempDir dir;
  const std::string book = dir.Write("book.txt", kBook);
  std::filesystem::create_directory(dir.File("book"));
  dir.Write("book/contents.txt", "older\n");
  // The third volume cannot take its name: the book fails after two volumes.
  std::filesystem::create_directory(dir.File("book/00003.gif"));
  const CliResult r = cli.Run(With(kFourLines, {"--volume-per-chapter", book}));
  EXPECT_EQ(r.exit, 1);
  EXPECT_THAT(r.err, HasSubstr(book + ": "));
  EXPECT_EQ(ReadFileText(dir.File("book/contents.txt")), "older\n");
  EXPECT_EQ(DecodeFileWithGiflib(dir.File("book/00002.gif")).Frames.size(), 2u);
  EXPECT_THAT(dir.List("book"), ElementsAre("00001.gif", "00002.gif", "00003.gif", "contents.txt"));

  // Volumes without --volume-per-chapter write no contents.
  TempDir plain;
  const std::string other = plain.Write("other.txt", kBook);
  ASSERT_EQ(cli.Run(With(kFourLines, {"--chapters", "-p", "2", other})).exit, 0);
  EXPECT_THAT(plain.List("other"), ElementsAre("00001.gif", "00002.gif", "00003.gif"));
}

TEST(ChaptersCli, NothingToActOnLeavesTheFilesAsTheyWere) {
  TempDir dir;
  // No marks at all, and no headings: the options change no byte.
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往 Leafloom " + std::to_string(i) + "\r\n";
  const std::string book = dir.Write("book.txt", text);
  ASSERT_EQ(cli.Run({"-q", book}).exit, 0);
  const std::vector<std::uint8_t> before = ReadFileBytes(book + ".gif");
  ASSERT_GT(DecodeFileWithGiflib(book + ".gif").Frames.size(), 5u);
  CliResult r = cli.Run({"-q", "--line-breaking", "chinese", "--chapters", book});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(book + ".gif"), before);
  r = cli.Run({"-q", "--line-breaking", "default", book});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(book + ".gif"), before);

  // With a closing mark where a line breaks the pages differ. Wide characters only, so that
  // whatever the face's widths one of these lines has its mark right after a break, where it
  // always fits.
  std::string marks;
  for (int wide = 5; wide <= 15; ++wide) {
    for (int i = 0; i < wide; ++i) marks += "中";
    marks += "，\r\n";
  }
  const std::string marked = dir.Write("marked.txt", marks);
  ASSERT_EQ(cli.Run({"-q", marked}).exit, 0);
  const std::vector<std::uint8_t> standard = ReadFileBytes(marked + ".gif");
  ASSERT_EQ(cli.Run({"-q", "--line-breaking", "chinese", marked}).exit, 0);
  EXPECT_NE(ReadFileBytes(marked + ".gif"), standard);

  r = cli.Run({"-q", "--line-breaking", "japanese", book});
  EXPECT_EQ(r.exit, 2);
  EXPECT_THAT(r.err, HasSubstr("--line-breaking"));
}

// The sample book with a heading before each of its pieces ("第一篇　桃花源记　陶渊明", ...): a
// real text with its own marks, a preface and eight chapters.
std::string ChapteredSample(std::vector<std::string>& headings) {
  const std::string text = AnsiToUtf8(ReadFileText(LEAFLOOM_SAMPLE_BOOK));
  const char* numerals[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};
  const std::vector<std::string> titles = {"桃花源记", "岳阳楼记", "出师表", "醉翁亭记",
                                           "爱莲说",   "陋室铭",   "师说",   "赤壁赋"};
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    for (const std::string& title : titles) {
      if (line.starts_with(title + "　")) {
        line = std::string("第") + numerals[headings.size()] + "篇　" + line;
        headings.push_back(line);
      }
    }
    out += line + "\r\n";
    start = end + 2;
  }
  return out;
}

TEST(ChaptersCli, SampleBookInAVolumePerChapter) {
  std::vector<std::string> headings;
  TempDir dir;
  const std::string book = dir.Write("classics.txt", ChapteredSample(headings));
  ASSERT_EQ(headings.size(), 8u);

  CliResult r = cli.Run({"-q", "--line-breaking", "chinese", "--chapters", book});
  ASSERT_EQ(r.exit, 0) << r.err;
  const DecodedGif whole = DecodeFileWithGiflib(book + ".gif");
  r = cli.Run({"-q", "--line-breaking", "chinese", "--volume-per-chapter", book});
  ASSERT_EQ(r.exit, 0) << r.err;

  // One line a volume: its file, its pages, its heading; the preface is named by its first words.
  std::istringstream contents(ReadFileText(dir.File("classics/contents.txt")));
  std::string line;
  std::vector<std::string> titles;
  std::vector<const testsupport::DecodedFrame*> frames;
  std::vector<DecodedGif> volumes;
  volumes.reserve(headings.size() + 1);
  std::int64_t nextPage = 1;
  while (std::getline(contents, line)) {
    SCOPED_TRACE(line);
    const std::size_t tab = line.find('\t');
    const std::size_t dash = line.find('-', tab);
    const std::size_t tab2 = line.find('\t', dash);
    ASSERT_NE(tab2, std::string::npos);
    const std::string file = line.substr(0, tab);
    const std::int64_t first = std::stoll(line.substr(tab + 1, dash - tab - 1));
    const std::int64_t last = std::stoll(line.substr(dash + 1, tab2 - dash - 1));
    titles.push_back(line.substr(tab2 + 1));
    char expected[16];
    std::snprintf(expected, sizeof expected, "%05zu.gif", titles.size());
    EXPECT_EQ(file, expected);
    EXPECT_EQ(first, nextPage);
    EXPECT_GE(last, first);
    nextPage = last + 1;
    volumes.push_back(DecodeFileWithGiflib(dir.File("classics/" + file)));
    EXPECT_EQ(static_cast<std::int64_t>(volumes.back().Frames.size()), last - first + 1);
    for (const auto& frame : volumes.back().Frames) frames.push_back(&frame);
  }
  std::vector<std::string> expectedTitles = {"古文选读"};
  expectedTitles.insert(expectedTitles.end(), headings.begin(), headings.end());
  EXPECT_EQ(titles, expectedTitles);
  EXPECT_EQ(nextPage - 1, static_cast<std::int64_t>(whole.Frames.size()));
  ExpectSameFrames(frames, whole);
  EXPECT_EQ(dir.List("classics").size(), headings.size() + 2);
}

}  // namespace
}  // namespace leafloom

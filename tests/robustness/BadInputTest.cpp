// Bad input, end to end: the built leafloom-cli is run on books and settings that go wrong in
// every way we know of. Each run must end by itself (no hang), with the right exit status and
// message, leave no file half-written under its final name and no temporary file behind, and
// keep older files of the same name intact.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "tests/support/CliRunner.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testsupport::CliResult;
using testsupport::CliRunOptions;
using testsupport::DecodeFileWithGiflib;
using testsupport::ListFolder;
using testsupport::ReadFileBytes;
using testsupport::ReadFileText;
using testsupport::TempDir;
using testsupport::WrittenLine;

const testsupport::CliRunner cli(LEAFLOOM_CLI_PATH);

/// The run ended by itself, without a signal or a sanitizer report.
void ExpectClean(const CliResult& r) {
  EXPECT_FALSE(r.timedOut) << "killed after " << r.seconds << " s";
  EXPECT_EQ(r.signal, 0);
  EXPECT_THAT(r.err, testing::Not(HasSubstr("Sanitizer")));
  EXPECT_THAT(r.err, testing::Not(HasSubstr("runtime error")));
}

/// The GIF a well-behaved book gives, as a reference for books that should give the same.
std::vector<std::uint8_t> ReferenceGif(const std::string& bytes,
                                       const std::vector<std::string>& options = {}) {
  const TempDir dir;
  const std::string book = dir.Write("reference.txt", bytes);
  std::vector<std::string> args = options;
  args.push_back(book);
  const CliResult r = cli.Run(args);
  EXPECT_EQ(r.exit, 0) << r.err;
  return ReadFileBytes(book + ".gif");
}

const std::string kStory = Utf8ToAnsi("第一回\r\n晋太元中，武陵人捕鱼为业。\r\nabc\r\n");

// Books whose bytes are odd but whose meaning is clear: each must give exactly the GIF of the
// plain book it stands for.
TEST(BadInput, OddBytesGiveTheBookTheyMean) {
  const std::string utf8 = "第一回\r\n晋太元中，武陵人捕鱼为业。\r\nabc\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    std::string meaning;  // a plain GB18030 book with the same text
  };
  const Case cases[] = {
      {"utf-8 with byte-order mark", "\xEF\xBB\xBF" + utf8, {}, kStory},
      {"utf-8 without", utf8, {}, kStory},
      {"CR only",
       Utf8ToAnsi("第一回\r晋太元中\rabc\r"),
       {},
       Utf8ToAnsi("第一回\r\n晋太元中\r\nabc\r\n")},
      {"LF CR gives an empty line", "one\n\rtwo\n\r", {}, "one\r\n\r\ntwo\r\n\r\n"},
      {"NUL ends the text", kStory + std::string("\0after the end\r\n", 16), {}, kStory},
      {"NUL at the start", std::string("\0text", 5), {}, ""},
      {"invalid GBK bytes become ?",
       "abc\xFF"
       "def\xFF",
       {},
       "abc?def?"},
      {"invalid GBK, named",
       "abc\xFF"
       "def",
       {"-e", "gbk"},
       "abc?def"},
      {"invalid UTF-8, auto falls back to GB18030", "x\xC3(y", {}, "x?(y"},
      {"invalid UTF-8, named", "x\xC3(y\xE2\x82", {"-e", "utf-8"}, "x?(y?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string book = dir.Write("book.txt", c.bytes);
    std::vector<std::string> args = c.options;
    args.push_back(book);
    const CliResult r = cli.Run(args);
    ExpectClean(r);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, WrittenLine(book + ".gif", 1));
    EXPECT_EQ(ReadFileBytes(book + ".gif"), ReferenceGif(c.meaning))
        << "not the GIF of the book it means";
    EXPECT_THAT(dir.List(), ElementsAre("book.txt", "book.txt.gif"));
  }
}

TEST(BadInput, BinaryFileRenamedTxt) {
  TempDir dir;
  std::string bytes;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes += static_cast<char>(1 + (seed >> 24) % 255);  // no NUL: every byte reaches the pages
  }
  const std::string noNul = dir.Write("noise.txt", bytes);
  const std::string withNul =
      dir.Write("picture.txt", "\x89PNG\r\n\x1A\n" + std::string(1, '\0') + bytes);
  const CliResult r = cli.Run({"-q", noNul, withNul});
  ExpectClean(r);
  ASSERT_EQ(r.exit, 0) << r.err;
  const auto noise = DecodeFileWithGiflib(noNul + ".gif");
  EXPECT_GT(noise.Frames.size(), 10u);
  for (const auto& frame : noise.Frames) EXPECT_EQ(frame.Indices.size(), 144u * 176u);
  // The PNG signature holds a NUL after its first line: the book is that line alone.
  EXPECT_EQ(ReadFileBytes(withNul + ".gif"), ReferenceGif("\x89PNG\r\n\x1A\n"));
}

// One line of 50 MB: reading, decoding, wrapping and writing it must stay linear, page after page.
// At 144 x 176 a display line holds 19 "a" (the 19th takes the running width past 108 pixels),
// a page 7 display lines.
TEST(BadInput, FiftyMegabytesWithoutALineBreak) {
  TempDir dir;
  const std::string book = dir.File("long.txt");
  {
    std::ofstream out(book, std::ios::binary);
    const std::string block(1 << 20, 'a');
    for (int i = 0; i < 50; ++i)
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  constexpr std::int64_t kDisplayLines = ((std::int64_t{50} << 20) + 18) / 19;
  constexpr std::int64_t kPages = kDisplayLines / 7 + 1;
  CliRunOptions slow;
  slow.TimeoutSeconds = 1400;
  // Volumes of 1000 pages keep every file small enough for giflib to read whole.
  const CliResult r = cli.Run({"-q", "-p", "1000", book}, slow);
  ExpectClean(r);
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::vector<std::string> volumes = dir.List("long");
  ASSERT_EQ(static_cast<std::int64_t>(volumes.size()), (kPages + 999) / 1000);
  std::string expected;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const int frames = i + 1 < volumes.size() ? 1000 : static_cast<int>(kPages % 1000);
    expected += WrittenLine(dir.File("long/" + volumes[i]), frames);
  }
  EXPECT_EQ(r.out, expected);
  const auto last = DecodeFileWithGiflib(dir.File("long/" + volumes.back()));
  ASSERT_EQ(static_cast<std::int64_t>(last.Frames.size()), kPages % 1000);
  for (const auto& frame : last.Frames) EXPECT_EQ(frame.Indices.size(), 144u * 176u);
  std::printf("[ measured ] 50 MB single line, %lld pages: %.1f s, peak %ld MB\n",
              static_cast<long long>(kPages), r.seconds, r.maxRssKb / 1024);
}

// A long line at the default size fills thousands of pages, split into volumes so that memory
// stays bounded. 300000 letters of 6 pixels wrap after every 19th letter: 15790 display lines,
// 2255 full pages of 7 lines (176 / 13 - 6) and the final page.
TEST(BadInput, LongLineFillsThousandsOfPages) {
  TempDir dir;
  const std::string book = dir.Write("line.txt", std::string(300000, 'a'));
  CliRunOptions slow;
  slow.TimeoutSeconds = 900;
  const CliResult r = cli.Run({"-p", "1000", book}, slow);
  ExpectClean(r);
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, WrittenLine(dir.File("line/00001.gif"), 1000) +
                       WrittenLine(dir.File("line/00002.gif"), 1000) +
                       WrittenLine(dir.File("line/00003.gif"), 256));
  EXPECT_EQ(DecodeFileWithGiflib(dir.File("line/00003.gif")).Frames.size(), 256u);
  std::printf("[ measured ] 300000 letters, 2256 pages: %.1f s, peak %ld MB\n", r.seconds,
              r.maxRssKb / 1024);
}

TEST(BadInput, BooksThatCannotBeRead) {
  TempDir dir;
  const std::string good = dir.Write("good.txt", kStory);
  const std::string folder = dir.File("folder.txt");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string missing = dir.File("missing.txt");
  std::vector<std::string> args = {"-q", folder, missing, good};
  std::string expectedErr = folder + ": Cannot open file \"" + folder + "\". Is a directory\n" +
                            missing + ": Cannot open file \"" + missing +
                            "\". No such file or directory\n";
  std::string locked;
  if (::geteuid() != 0) {  // root reads whatever the mode says
    locked = dir.Write("locked.txt", kStory);
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    args.insert(args.begin() + 1, locked);
    expectedErr =
        locked + ": Cannot open file \"" + locked + "\". Permission denied\n" + expectedErr;
  }
  const CliResult r = cli.Run(args);
  ExpectClean(r);
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err, expectedErr);
  EXPECT_EQ(r.out, WrittenLine(good + ".gif", 1)) << "a later book is still converted";
  std::vector<std::string> names = {"folder.txt", "good.txt", "good.txt.gif"};
  if (!locked.empty()) names.push_back("locked.txt");
  std::sort(names.begin(), names.end());
  EXPECT_THAT(dir.List(), ElementsAreArray(names));
}

TEST(BadInput, VolumeFolderBlockedByAFile) {
  TempDir dir;
  const std::string book = dir.Write("book.txt", kStory);
  dir.Write("book", "a file where the volume folder should go");
  const CliResult r = cli.Run({"-p", "2", book});
  ExpectClean(r);
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err, book + ": File access denied\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFileText(dir.File("book")), "a file where the volume folder should go");
  EXPECT_THAT(dir.List(), ElementsAre("book", "book.txt"));
}

/// Mounts something over a folder for the length of a test; unmounted on the way out.
class Mount {
 public:
  Mount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
        const char* options)
      : target_(target) {
    mounted_ = ::mount(source.c_str(), target.c_str(), type, flags, options) == 0;
  }
  ~Mount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  /// Turns a bind mount read-only (a bind mount takes the flag only on a remount).
  bool MakeReadOnly() {
    return ::mount(nullptr, target_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
           0;
  }

 private:
  std::string target_;
  bool mounted_ = false;
};

TEST(BadInput, OutputFolderThatCannotBeWritten) {
  TempDir dir;
  const std::string source = dir.File("source");
  std::string shelf = dir.File("shelf");
  ASSERT_EQ(::mkdir(source.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(shelf.c_str(), 0755), 0);
  dir.Write("source/book.txt", kStory);
  dir.Write("source/book.txt.gif", "an older GIF");
  std::string reason;
  std::unique_ptr<Mount> bind;
  if (::geteuid() == 0) {
    // Root writes through any mode bits; a read-only bind mount stops it.
    bind = std::make_unique<Mount>(source, shelf, nullptr, MS_BIND, nullptr);
    if (!bind->Mounted() || !bind->MakeReadOnly())
      GTEST_SKIP() << "root, but cannot make a read-only bind mount";
    reason = "Read-only file system";
  } else {
    ASSERT_EQ(::rmdir(shelf.c_str()), 0);
    shelf = source;
    ASSERT_EQ(::chmod(source.c_str(), 0555), 0);
    reason = "Permission denied";
  }
  const std::string book = shelf + "/book.txt";
  const CliResult single = cli.Run({book});
  ExpectClean(single);
  EXPECT_EQ(single.exit, 1);
  EXPECT_EQ(single.err, book + ": Cannot create file \"" + book + ".gif\". " + reason + "\n");
  const CliResult volumes = cli.Run({"-p", "1", book});
  ExpectClean(volumes);
  EXPECT_EQ(volumes.exit, 1);
  EXPECT_EQ(volumes.err, book + ": File access denied\n");
  EXPECT_EQ(ReadFileText(shelf + "/book.txt.gif"), "an older GIF");
  EXPECT_THAT(ListFolder(shelf), ElementsAre("book.txt", "book.txt.gif"));
  bind.reset();
  ::chmod(source.c_str(), 0755);
}

// Many pages of text that compresses badly: about 340 KB of GIF in all, about 40 KB for 20 pages.
std::string IncompressibleBook() {
  std::string text;
  for (int line = 0; line < 400; ++line) {
    for (int i = 0; i < 40; ++i) text += static_cast<char>('!' + (line * 7 + i * 13) % 90);
    text += "\r\n";
  }
  return text;
}

// The write fails part-way, in one GIF and in volumes of pagesPerVolume pages: the failing file
// leaves nothing behind and an older file of its name stays; the minVolumes volumes that fitted
// stay complete.
void ExpectFailedWritesLeaveNoTrace(const std::string& folder,
                                    std::optional<std::uint64_t> fileSizeLimit, int pagesPerVolume,
                                    std::size_t minVolumes) {
  const std::string book = folder + "/book.txt";
  std::ofstream(book, std::ios::binary) << IncompressibleBook();
  std::ofstream(book + ".gif", std::ios::binary) << "an older GIF";
  CliRunOptions limited;
  limited.FileSizeLimit = fileSizeLimit;

  const CliResult single = cli.Run({book}, limited);
  ExpectClean(single);
  EXPECT_EQ(single.exit, 1);
  EXPECT_EQ(single.err, book + ": Stream write error\n");
  EXPECT_EQ(single.out, "");
  EXPECT_EQ(ReadFileText(book + ".gif"), "an older GIF");
  EXPECT_THAT(ListFolder(folder), ElementsAre("book.txt", "book.txt.gif"));

  // The volume that will not fit already exists from an earlier run.
  char failing[32];
  std::snprintf(failing, sizeof failing, "%05zu.gif", minVolumes + 1);
  ASSERT_EQ(::mkdir((folder + "/book").c_str(), 0755), 0);
  std::ofstream(folder + "/book/" + failing, std::ios::binary) << "an older volume";
  const CliResult volumes = cli.Run({"-p", std::to_string(pagesPerVolume), book}, limited);
  ExpectClean(volumes);
  EXPECT_EQ(volumes.exit, 1);
  EXPECT_EQ(volumes.err, book + ": Stream write error\n");
  EXPECT_EQ(ReadFileText(folder + "/book/" + failing), "an older volume");
  std::vector<std::string> written = ListFolder(folder + "/book");
  written.erase(std::remove(written.begin(), written.end(), failing), written.end());
  ASSERT_EQ(written.size(), minVolumes);
  std::string lines;
  for (std::size_t i = 0; i < written.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%05zu.gif", i + 1);
    EXPECT_EQ(written[i], name);
    const std::string path = folder + "/book/" + name;
    EXPECT_EQ(DecodeFileWithGiflib(path).Frames.size(), static_cast<std::size_t>(pagesPerVolume));
    lines += WrittenLine(path, pagesPerVolume);
  }
  EXPECT_EQ(volumes.out, lines);
}

TEST(BadInput, DiskFillsUpDuringTheWrite) {
  TempDir dir;
  const std::string disk = dir.File("disk");
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  Mount tmpfs("tmpfs", disk, "tmpfs", 0, "size=96k");
  if (!tmpfs.Mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root); FileSizeLimit covers the same";
  // Beside the book and the older files, the first volume of 20 pages (about 40 KB) fits, the
  // second does not.
  ExpectFailedWritesLeaveNoTrace(disk, std::nullopt, 20, 1);
}

// The same failure without root: the process may not grow any file past 48 KB, so already the
// first volume of 30 pages (about 60 KB) fails.
TEST(BadInput, FileSizeLimitDuringTheWrite) {
  TempDir dir;
  ExpectFailedWritesLeaveNoTrace(dir.Path(), 48 * 1024, 30, 0);
}

TEST(BadInput, ScreenSizes) {
  struct Case {
    std::vector<std::string> size;
    int exit;
    std::string error;  // after "<book>: ", or alone for a failure before any book
    bool beforeBook;
    int width, height;
  };
  // A screen too small for one line of text would have lost the book past its first lines (or
  // every pixel): it fails before anything is written, saying what the face needs.
  const Case cases[] = {
      {{"-W", "0"},
       1,
       "Phone screen too small: this font needs at least 24 pixels of width",
       true,
       0,
       0},
      {{"-H", "0"},
       1,
       "Phone screen too small: this font needs at least 91 pixels of height",
       true,
       0,
       0},
      {{"-H", "60"},
       1,
       "Phone screen too small: this font needs at least 91 pixels of height (39 with --layout "
       "compact)",
       true,
       0,
       0},
      {{"-W", "-1"}, 1, "Out of system resources", true, 0, 0},
      {{"-H", "-1"}, 1, "Out of system resources", true, 0, 0},
      {{"-W", "24", "-H", "91"}, 0, "", false, 24, 91},
      {{"-W", "65535", "-H", "91"}, 0, "", false, 65535, 91},
      {{"-H", "65535"}, 0, "", false, 144, 65535},
      {{"-W", "65536", "-H", "91"}, 1, "Range check error", false, 0, 0},
      {{"-H", "65536"}, 1, "Range check error", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.size));
    TempDir dir;
    const std::string book = dir.Write("book.txt", kStory);
    dir.Write("book.txt.gif", "an older GIF");
    std::vector<std::string> args = c.size;
    args.push_back(book);
    const CliResult r = cli.Run(args);
    ExpectClean(r);
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_THAT(dir.List(), ElementsAre("book.txt", "book.txt.gif"));
    if (c.exit != 0) {
      EXPECT_EQ(r.err, (c.beforeBook ? "" : book + ": ") + c.error + "\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(ReadFileText(book + ".gif"), "an older GIF");
      continue;
    }
    EXPECT_EQ(r.err, "");
    const auto gif = DecodeFileWithGiflib(book + ".gif");
    EXPECT_EQ(r.out, WrittenLine(book + ".gif", static_cast<int>(gif.Frames.size())));
    EXPECT_EQ(gif.ScreenWidth, c.width);
    EXPECT_EQ(gif.ScreenHeight, c.height);
    ASSERT_FALSE(gif.Frames.empty());
    for (const auto& frame : gif.Frames)
      EXPECT_EQ(frame.Indices.size(),
                static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
  }
}

TEST(BadInput, SecondsPerPage) {
  // A frame delay holds 655.35 s: seconds past it (or below 1) would wrap round to another
  // delay, so they are refused before anything is written; 0 means 5.
  TempDir dir;
  const std::string book = dir.Write("book.txt", kStory);
  for (const auto& [seconds, delay] : {std::pair{"0", 500}, {"1", 100}, {"655", 65500}}) {
    SCOPED_TRACE(seconds);
    const CliResult r = cli.Run({"-s", seconds, book});
    ExpectClean(r);
    ASSERT_EQ(r.exit, 0) << r.err;
    const auto gif = DecodeFileWithGiflib(book + ".gif");
    ASSERT_EQ(gif.Frames.size(), 1u);
    EXPECT_EQ(gif.Frames[0].DelayCs, delay);
  }
  std::filesystem::remove(book + ".gif");
  for (const char* seconds : {"-1", "656", "1000", "2147483647", "-2147483648", "2147483648"}) {
    SCOPED_TRACE(seconds);
    const CliResult r = cli.Run({"-s", seconds, book});
    ExpectClean(r);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("--seconds"));
  }
  EXPECT_THAT(dir.List(), ElementsAre("book.txt"));
  EXPECT_THAT(cli.Run({"-s", "656", book}).err,
              HasSubstr("Seconds per page must be from 1 to 655 (0: 5 seconds)"));
}

TEST(BadInput, PagesPerVolume) {
  // 20 lines of 7 per page: two full pages and the final page.
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line\r\n";
  for (const char* off : {"0", "-1"}) {
    SCOPED_TRACE(off);
    TempDir dir;
    const std::string book = dir.Write("book.txt", text);
    const CliResult r = cli.Run({"-p", off, book});
    ExpectClean(r);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, WrittenLine(book + ".gif", 3));
    EXPECT_THAT(dir.List(), ElementsAre("book.txt", "book.txt.gif")) << "no volume folder";
  }
  TempDir dir;
  const std::string book = dir.Write("book.txt", text);
  const CliResult r = cli.Run({"-p", "1", book});
  ExpectClean(r);
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, WrittenLine(dir.File("book/00001.gif"), 1) +
                       WrittenLine(dir.File("book/00002.gif"), 1) +
                       WrittenLine(dir.File("book/00003.gif"), 1));
  for (const char* name : {"00001.gif", "00002.gif", "00003.gif"}) {
    const auto gif = DecodeFileWithGiflib(dir.File("book/") + name);
    ASSERT_EQ(gif.Frames.size(), 1u);
    EXPECT_TRUE(gif.Frames[0].HasLoop) << name << ": every volume loops on its own";
  }
}

TEST(BadInput, AwkwardBookPaths) {
  TempDir dir;
  const std::vector<std::string> names = {"with space.txt", "it's \"quoted\".txt", "-dash.txt",
                                          "--.txt",         "桃花源记.txt",        "$HOME;*.txt"};
  const std::vector<std::uint8_t> expected = ReferenceGif(kStory);
  // Relative paths, so that the dashes lead; "--" ends the options.
  std::vector<std::string> args = {"-q", "--"};
  for (const std::string& name : names) {
    dir.Write(name, kStory);
    args.push_back(name);
  }
  CliRunOptions inFolder;
  inFolder.WorkingFolder = dir.Path();
  const CliResult r = cli.Run(args, inFolder);
  ExpectClean(r);
  ASSERT_EQ(r.exit, 0) << r.err;
  std::string out;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    out += WrittenLine(name + ".gif", 1, dir.File(name) + ".gif");
    EXPECT_EQ(ReadFileBytes(dir.File(name) + ".gif"), expected);
  }
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(dir.List().size(), 2 * names.size()) << "no stray or temporary files";

  // Without "--" a leading dash reads as an option: a usage error, and nothing is written.
  const CliResult usage = cli.Run({"-dash.txt"}, inFolder);
  EXPECT_EQ(usage.exit, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(dir.List().size(), 2 * names.size());
}

TEST(BadInput, SameBookTwiceInOneRun) {
  TempDir dir;
  const std::string book = dir.Write("book.txt", kStory);
  const CliResult r = cli.Run({"-q", book, book});
  ExpectClean(r);
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, WrittenLine(book + ".gif", 1) + WrittenLine(book + ".gif", 1));
  EXPECT_EQ(ReadFileBytes(book + ".gif"), ReferenceGif(kStory));
  EXPECT_THAT(dir.List(), ElementsAre("book.txt", "book.txt.gif"));

  const CliResult volumes = cli.Run({"-q", "-p", "1", book, book});
  ExpectClean(volumes);
  ASSERT_EQ(volumes.exit, 0) << volumes.err;
  EXPECT_EQ(volumes.out, WrittenLine(dir.File("book/00001.gif"), 1) +
                             WrittenLine(dir.File("book/00001.gif"), 1));
  EXPECT_THAT(dir.List("book"), ElementsAre("00001.gif"));
}

}  // namespace
}  // namespace leafloom

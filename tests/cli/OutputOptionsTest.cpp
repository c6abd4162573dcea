// leafloom-cli's -o, -r, standard input and standard output, end to end: where the files go,
// that they hold the very bytes written beside a book, and what is refused.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/CliRunner.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::CliResult;
using testsupport::CliRunOptions;
using testsupport::DecodeFileWithGiflib;
using testsupport::DecodeWithGiflib;
using testsupport::ListFolder;
using testsupport::ReadFileBytes;
using testsupport::ReadFileText;
using testsupport::TempDir;
using testsupport::WrittenLine;

const testsupport::CliRunner cli(LEAFLOOM_CLI_PATH);

// TempDir::Write, making the folders on the way.
std::string Write(const TempDir& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
  return dir.Write(name, bytes);
}

// Enough text for a few pages at the default screen.
std::string Book(const std::string& word) {
  std::string text;
  for (int line = 0; line < 30; ++line)
    text += word + std::to_string(line) + "，武陵人捕鱼为业。\r\n";
  return text;
}

// The GIF the tool writes beside a copy of the book, with the same options: what every other
// place must hold too.
std::vector<std::uint8_t> BesideTheBook(const std::string& text,
                                        const std::vector<std::string>& options = {},
                                        const std::string& volume = "") {
  TempDir dir;
  const std::string book = Write(dir, "book.txt", text);
  std::vector<std::string> args = options;
  args.push_back(book);
  const CliResult r = cli.Run(args);
  EXPECT_EQ(r.exit, 0) << r.err;
  return ReadFileBytes(volume.empty() ? book + ".gif" : dir.File("book/" + volume));
}

void ExpectGif(const std::string& path, const std::vector<std::uint8_t>& expected) {
  SCOPED_TRACE(path);
  EXPECT_EQ(ReadFileBytes(path), expected);
  EXPECT_NO_THROW(DecodeFileWithGiflib(path));
}

TEST(OutputOptions, OneBookToTheFileOrVolumeFolderNamed) {
  TempDir dir;
  const std::string text = Book("晋太元中");
  const std::string book = Write(dir, "books/tale.txt", text);

  // Missing folders are made; an older file of the name is replaced.
  const std::string file = dir.File("phone/books/tale.gif");
  const CliResult fresh = cli.Run({"-o", file, book});
  EXPECT_EQ(fresh.exit, 0) << fresh.err;
  EXPECT_EQ(fresh.err, "");
  EXPECT_EQ(fresh.out,
            WrittenLine(file, static_cast<int>(DecodeFileWithGiflib(file).Frames.size())));
  ExpectGif(file, BesideTheBook(text));
  std::ofstream(file, std::ios::binary) << "an older GIF";
  EXPECT_EQ(cli.Run({"--output", file, book}).exit, 0);
  ExpectGif(file, BesideTheBook(text));
  EXPECT_THAT(dir.List("books"), ElementsAre("tale.txt"));
  EXPECT_THAT(dir.List("phone/books"), ElementsAre("tale.gif"));

  // With volumes the name is their folder.
  const std::string volumes = dir.File("phone/tale-volumes");
  const CliResult split = cli.Run({"-q", "-p", "1", "-o", volumes, book});
  EXPECT_EQ(split.exit, 0) << split.err;
  ExpectGif(volumes + "/00001.gif", BesideTheBook(text, {"-p", "1"}, "00001.gif"));
  EXPECT_THAT(dir.List("books"), ElementsAre("tale.txt"));
}

TEST(OutputOptions, VolumesInAFolderNamedFollowTheRulesOfVolumesBesideTheBook) {
  TempDir dir;
  const std::string text = Book("晋太元中");
  const std::string book = Write(dir, "books/tale.txt", text);
  // A folder named with a closing "/" takes the book's usual volume folder, where the
  // stale-volume rule applies as beside the book.
  const std::string volumes = dir.File("phone/tale");
  Write(dir, "phone/tale/00009.gif", "a stale volume");
  Write(dir, "phone/tale/notes.gif", "not ours");
  const CliResult split = cli.Run({"-q", "-p", "1", "-o", dir.File("phone") + "/", book});
  EXPECT_EQ(split.exit, 0) << split.err;
  const std::vector<std::string> written = ListFolder(volumes);
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ(written.back(), "notes.gif");
  for (std::size_t i = 0; i + 1 < written.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%05zu.gif", i + 1);
    ASSERT_EQ(written[i], name);
    ExpectGif(volumes + "/" + name, BesideTheBook(text, {"-p", "1"}, name));
  }
  EXPECT_THAT(dir.List("books"), ElementsAre("tale.txt"));

  // Without the "/", the folder named is the volume folder itself, also once it exists: a second
  // run replaces the first one's volumes rather than nesting new ones.
  std::vector<std::string> first;
  for (int run = 0; run < 2; ++run) {
    const CliResult again = cli.Run({"-q", "-p", "1", "-o", dir.File("novel"), book});
    EXPECT_EQ(again.exit, 0) << again.err;
    const std::vector<std::string> made = ListFolder(dir.File("novel"));
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.front(), "00001.gif");
    if (run == 0) first = made;
    EXPECT_EQ(made, first);
  }
}

TEST(OutputOptions, AFolderTakesEachBookUnderItsUsualName) {
  struct Case {
    const char* name;
    std::vector<std::string> books;  // below the test's folder
    std::string output;              // below the test's folder; "/" at its end is kept
    bool outputExists;
    std::vector<std::string> options;
    std::vector<std::string> expected;  // below the output folder
  };
  const std::vector<Case> cases = {
      {"several books",
       {"a/one.txt", "b/two.md"},
       "phone",
       false,
       {},
       {"one.txt.gif", "two.md.gif"}},
      {"a slash at the end", {"a/one.txt"}, "phone/", false, {}, {"one.txt.gif"}},
      {"an existing folder", {"a/one.txt"}, "phone", true, {}, {"one.txt.gif"}},
      {"volume folders", {"a/one.txt", "b/two.md"}, "phone", false, {"-p", "2"}, {"one", "two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> args = c.options;
    args.push_back("-o");
    args.push_back(dir.File(c.output));
    for (const std::string& book : c.books) args.push_back(Write(dir, book, Book(book)));
    if (c.outputExists) {
      ASSERT_EQ(::mkdir(dir.File(c.output).c_str(), 0755), 0);
    }
    const CliResult r = cli.Run(args);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(ListFolder(dir.File("phone")), c.expected);
    for (std::size_t i = 0; i < c.books.size(); ++i) {
      if (c.options.empty()) {
        const std::string gif = dir.File("phone/" + c.expected[i]);
        EXPECT_THAT(r.out, testing::HasSubstr(WrittenLine(
                               gif, static_cast<int>(DecodeFileWithGiflib(gif).Frames.size()))));
        ExpectGif(gif, BesideTheBook(Book(c.books[i])));
      } else {
        ExpectGif(dir.File("phone/" + c.expected[i] + "/00001.gif"),
                  BesideTheBook(Book(c.books[i]), c.options, "00001.gif"));
      }
    }
  }
}

TEST(OutputOptions, TwoBooksWhoseOutputsMeetFailTheSecond) {
  TempDir dir;
  const std::string first = Write(dir, "a/tale.txt", Book("甲"));
  const std::string second = Write(dir, "b/tale.txt", Book("乙"));
  const std::string third = Write(dir, "c/other.txt", Book("丙"));
  const std::string out = dir.File("phone");

  const CliResult files = cli.Run({"-q", "-o", out, first, second, third});
  EXPECT_EQ(files.exit, 1);
  EXPECT_EQ(files.err, second + ": File \"" + out + "/tale.txt.gif\" already holds the GIF of \"" +
                           first + "\" in this run\n");
  EXPECT_THAT(ListFolder(out), ElementsAre("other.txt.gif", "tale.txt.gif"));
  ExpectGif(out + "/tale.txt.gif", BesideTheBook(Book("甲")));

  const CliResult volumes = cli.Run({"-q", "-p", "1", "-o", out, first, second, third});
  EXPECT_EQ(volumes.exit, 1);
  EXPECT_EQ(volumes.err, second + ": Volume folder \"" + out +
                             "/tale\" already holds the volumes of \"" + first +
                             "\" in this run\n");
  ExpectGif(out + "/tale/00001.gif", BesideTheBook(Book("甲"), {"-p", "1"}, "00001.gif"));

  // The same book twice is converted twice, as beside it.
  EXPECT_EQ(cli.Run({"-q", "-o", out, first, first}).exit, 0);
}

TEST(OutputOptions, StandardInputIsABookNamedDash) {
  TempDir dir;
  const std::string text = Book("缘溪行");
  const std::vector<std::uint8_t> expected = BesideTheBook(text);
  const std::string gif = dir.File("from-stdin.gif");

  CliRunOptions piped;
  piped.Input = text;
  const CliResult r = cli.Run({"-o", gif, "-"}, piped);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, WrittenLine(gif, static_cast<int>(DecodeFileWithGiflib(gif).Frames.size())));
  ExpectGif(gif, expected);

  // A book redirected from a file, and /dev/stdin named as a book, read the same.
  CliRunOptions redirected;
  redirected.InputFile = Write(dir, "redirected.txt", text);
  EXPECT_EQ(cli.Run({"-o", dir.File("redirected.gif"), "-"}, redirected).exit, 0);
  ExpectGif(dir.File("redirected.gif"), expected);
  EXPECT_EQ(cli.Run({"-o", dir.File("dev-stdin.gif"), "/dev/stdin"}, piped).exit, 0);
  ExpectGif(dir.File("dev-stdin.gif"), expected);

  // Messages name it "-"; with volumes -o names their folder.
  const CliResult named =
      cli.Run({"-q", "--max-volume-bytes", "100", "-o", dir.File("volumes"), "-"}, piped);
  EXPECT_EQ(named.exit, 0) << named.err;
  EXPECT_THAT(named.err, testing::StartsWith("-: page 1 alone takes more than 100 bytes"));
  ExpectGif(dir.File("volumes/00001.gif"),
            BesideTheBook(text, {"--max-volume-bytes", "100"}, "00001.gif"));

  const std::vector<std::vector<std::string>> usage = {
      {"-o", dir.File("x.gif"), "-", "-"},
      {"-o", dir.File("folder") + "/", "-"},
      {"-o", dir.File("folder"), dir.File("redirected.txt"), "-"},
  };
  for (const auto& args : usage) {
    SCOPED_TRACE(testing::PrintToString(args));
    const CliResult refused = cli.Run(args, piped);
    EXPECT_EQ(refused.exit, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_THAT(refused.err, testing::HasSubstr("standard input"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.gif")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("folder")));
}

TEST(OutputOptions, PipesAndDevicesWithoutOutputFailNamingIt) {
  TempDir dir;
  const std::string fifo = dir.File("pipe.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string good = Write(dir, "good.txt", Book("好"));
  CliRunOptions piped;
  piped.Input = Book("管");

  const CliResult r = cli.Run({"-q", "-", fifo, "/dev/null", good}, piped);
  EXPECT_EQ(r.exit, 1);
  const std::string device =
      ": not a regular file (a pipe or a device), so its GIF cannot go beside it; name where it "
      "goes with -o PATH\n";
  EXPECT_EQ(r.err,
            "-: standard input has no folder for its GIF; name where it goes with -o PATH\n" +
                fifo + device + "/dev/null" + device);
  EXPECT_EQ(r.out,
            WrittenLine(good + ".gif",
                        static_cast<int>(DecodeFileWithGiflib(good + ".gif").Frames.size())));
  EXPECT_THAT(dir.List(), ElementsAre("good.txt", "good.txt.gif", "pipe.txt"));
  EXPECT_FALSE(std::filesystem::exists("/dev/null.gif"));

  // A folder without -r keeps its error.
  const CliResult folder = cli.Run({"-q", dir.Path()});
  EXPECT_EQ(folder.exit, 1);
  EXPECT_EQ(folder.err, dir.Path() + ": Cannot open file \"" + dir.Path() + "\". Is a directory\n");
}

// /dev/stdin redirected from a file is a regular file, yet the book is standard input: a GIF
// beside it would be /dev/stdin.gif, made in /dev (where root may make files). Every name of
// standard input is refused as "-" is, and nothing is ever written in /dev or /proc.
TEST(OutputOptions, NamesOfStandardInputAreStandardInput) {
  TempDir dir;
  const std::string text = Book("渔");
  const std::string book = Write(dir, "book.txt", text);
  const std::string refusal =
      ": standard input has no folder for its GIF; name where it goes with -o PATH\n";
  struct Case {
    const char* name;
    bool piped;
  };
  for (const Case c :
       {Case{"/dev/stdin", false}, Case{"/dev/stdin", true}, Case{"/dev/fd/0", false},
        Case{"/dev/fd/0", true}, Case{"/proc/self/fd/0", false}}) {
    SCOPED_TRACE(std::string(c.name) + (c.piped ? " from a pipe" : " from a file"));
    CliRunOptions input;
    if (c.piped)
      input.Input = text;
    else
      input.InputFile = book;
    const std::string gif = std::string(c.name) + ".gif";
    const CliResult r = cli.Run({"-q", c.name}, input);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.name + refusal);
    EXPECT_FALSE(std::filesystem::exists(gif));
    ::unlink(gif.c_str());  // should a faulty build have made it, as root

    // Named where it goes, it is the book.
    const std::string named = dir.File("named.gif");
    const CliResult written = cli.Run({"-q", "-o", named, c.name}, input);
    EXPECT_EQ(written.exit, 0) << written.err;
    EXPECT_EQ(ReadFileBytes(named), BesideTheBook(text));
    std::filesystem::remove(named);
  }

  // A book in /dev or /proc by another name, and -o naming a place there: refused, and
  // -o /dev/stdout is -o -.
  CliRunOptions fromFile;
  fromFile.InputFile = book;
  const CliResult other = cli.Run({"-q", "/proc/self/fd/0/../0"}, fromFile);
  EXPECT_EQ(other.exit, 1);
  EXPECT_EQ(other.err, "/proc/self/fd/0/../0" + refusal);
  for (const char* output : {"/dev/null", "/dev/leafloom-test.gif", "/proc/self/x.gif", "/dev/"}) {
    SCOPED_TRACE(output);
    const CliResult r = cli.Run({"-q", "-o", output, book});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, std::string("-o ") + output +
                         ": /dev and /proc hold devices and processes, not files; send the GIF to "
                         "standard output with -o - instead\nRun with --help for more "
                         "information.\n");
  }
  struct stat null {};
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode));
  EXPECT_FALSE(std::filesystem::exists("/dev/leafloom-test.gif"));
  const CliResult toStdout = cli.Run({"-o", "/dev/stdout", book});
  EXPECT_EQ(toStdout.exit, 0) << toStdout.err;
  const std::vector<std::uint8_t> expected = BesideTheBook(text);
  EXPECT_EQ(std::vector<std::uint8_t>(toStdout.out.begin(), toStdout.out.end()), expected);
}

class StandardOutput : public testing::Test {
 protected:
  // The temporary files of -o - go to $TMPDIR: this test's own, checked empty at the end.
  void SetUp() override { ::setenv("TMPDIR", tmp_.Path().c_str(), 1); }
  void TearDown() override {
    EXPECT_THAT(tmp_.List(), IsEmpty());
    ::unsetenv("TMPDIR");
  }
  TempDir tmp_;
};

TEST_F(StandardOutput, TakesTheVeryBytesOfTheFile) {
  TempDir dir;
  const std::string text = Book("忘路之远近");
  const std::string book = Write(dir, "tale.txt", text);
  const std::vector<std::uint8_t> expected = BesideTheBook(text, {"--palette", "compact"});

  const CliResult r = cli.Run({"--palette", "compact", "-o", "-", book});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(std::vector<std::uint8_t>(r.out.begin(), r.out.end()), expected);
  const auto decoded = DecodeWithGiflib(std::span(expected));
  EXPECT_EQ(r.err, "-: " + std::to_string(decoded.Frames.size()) + " frames, " +
                       std::to_string(expected.size()) + " bytes\n");
  EXPECT_THAT(dir.List(), ElementsAre("tale.txt"));

  // From a pipe to a pipe, and --info reads it back from standard input.
  CliRunOptions piped;
  piped.Input = text;
  const CliResult through = cli.Run({"--palette", "compact", "-o", "-", "-"}, piped);
  EXPECT_EQ(through.out, r.out);
  CliRunOptions gif;
  gif.Input = r.out;
  const CliResult info = cli.Run({"--info", "-"}, gif);
  EXPECT_EQ(info.exit, 0);
  EXPECT_THAT(info.out, testing::StartsWith("-: GIF"));
}

TEST_F(StandardOutput, RefusesWhatItCannotTake) {
  TempDir dir;
  const std::string a = Write(dir, "a.txt", Book("甲"));
  const std::string b = Write(dir, "b.txt", Book("乙"));
  const std::vector<std::vector<std::string>> usage = {
      {"-o", "-", a, b},
      {"-o", "-", "-p", "1", a},
      {"-o", "-", "--volume-per-chapter", a},
      {"-o", "-", "-r", dir.Path()},
  };
  for (const auto& args : usage) {
    SCOPED_TRACE(testing::PrintToString(args));
    const CliResult r = cli.Run(args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, testing::StartsWith("-o -: standard output takes"));
  }

  // A terminal cannot show a GIF.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  CliRunOptions terminal;
  terminal.OutputFile = ::ptsname(master);
  const CliResult shown = cli.Run({"-o", "-", a}, terminal);
  ::close(master);
  EXPECT_EQ(shown.exit, 2);
  EXPECT_THAT(shown.err, testing::StartsWith("-o -: standard output is a terminal"));

  // An output that fails part-way fails the book as a full disk does.
  CliRunOptions full;
  full.OutputFile = "/dev/full";
  CliRunOptions closed;
  closed.OutputToClosedPipe = true;
  for (const CliRunOptions& failing : {full, closed}) {
    const CliResult r = cli.Run({"-q", "-o", "-", a}, failing);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, a + ": Stream write error\n");
  }
  EXPECT_THAT(dir.List(), ElementsAre("a.txt", "b.txt"));
}

TEST(OutputOptions, RecursiveConvertsEveryTxtBelowAFolder) {
  TempDir dir;
  const std::string lib = dir.File("lib");
  Write(dir, "lib/b.txt", Book("乙"));
  Write(dir, "lib/A.TXT", Book("甲"));
  Write(dir, "lib/notes.md", "not a book");
  Write(dir, "lib/sub/c.Txt", Book("丙"));
  Write(dir, "lib/sub/deeper/d.txt", Book("丁"));
  // A volume folder of an earlier run: its contents.txt lists volumes and is no book.
  Write(dir, "lib/sub/e/00001.gif", "a volume");
  Write(dir, "lib/sub/e/contents.txt", "00001.gif\t1-1\t\n");
  Write(dir, "elsewhere/f.txt", Book("戊"));
  ASSERT_EQ(::symlink("../elsewhere", dir.File("lib/linked-folder").c_str()), 0);
  ASSERT_EQ(::symlink("../../elsewhere/f.txt", dir.File("lib/sub/linked.txt").c_str()), 0);

  const std::vector<std::string> books = {"A.TXT", "b.txt", "sub/c.Txt", "sub/deeper/d.txt",
                                          "sub/linked.txt"};
  const std::vector<std::string> words = {"甲", "乙", "丙", "丁", "戊"};

  // Each as if named on the command line, beside itself, in sorted order.
  const CliResult beside = cli.Run({"-q", "-r", lib + "/"});
  EXPECT_EQ(beside.exit, 0) << beside.err;
  std::string lines;
  for (std::size_t i = 0; i < books.size(); ++i) {
    const std::string gif = lib + "/" + books[i] + ".gif";
    lines += WrittenLine(gif, static_cast<int>(DecodeFileWithGiflib(gif).Frames.size()));
    ExpectGif(gif, BesideTheBook(Book(words[i])));
  }
  EXPECT_EQ(beside.out, lines);
  EXPECT_THAT(dir.List("elsewhere"), ElementsAre("f.txt"));
  EXPECT_THAT(dir.List("lib/sub/e"), ElementsAre("00001.gif", "contents.txt"));

  // With -o the tree below the folder named mirrors the books' folders.
  const std::string phone = dir.File("phone");
  const CliResult mirrored = cli.Run({"-q", "-r", lib, "-o", phone});
  EXPECT_EQ(mirrored.exit, 0) << mirrored.err;
  for (std::size_t i = 0; i < books.size(); ++i)
    ExpectGif(phone + "/" + books[i] + ".gif", BesideTheBook(Book(words[i])));
  EXPECT_THAT(ListFolder(phone), ElementsAre("A.TXT.gif", "b.txt.gif", "sub"));
  EXPECT_THAT(ListFolder(phone + "/sub"), ElementsAre("c.Txt.gif", "deeper", "linked.txt.gif"));

  // Volumes: one folder per book, in the mirrored tree.
  const CliResult volumes = cli.Run({"-q", "-p", "1", "-r", lib + "/sub/deeper", "-o", phone});
  EXPECT_EQ(volumes.exit, 0) << volumes.err;
  ExpectGif(phone + "/d/00001.gif", BesideTheBook(Book("丁"), {"-p", "1"}, "00001.gif"));
}

}  // namespace
}  // namespace leafloom

// Runs the built leafloom-cli as a user would and checks exit codes, output lines and files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/FontFace.h"
#include "tests/support/CliRunner.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::CliResult;
using testsupport::DecodeFileWithGiflib;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WrittenLine;

// Shared by every test in this file; each `Run` call passes its own arguments and reads back exit
// code, standard output and standard error.
const testsupport::CliRunner cli(LEAFLOOM_CLI_PATH);

// Three CRLF lines mixing Chinese punctuation with ASCII; most tests store it through
// `Utf8ToAnsi`, and `EncodingsGiveTheSameBook` also writes it raw and with a byte order mark.
const std::string kBookUtf8 = "第一回\r\n晋太元中，武陵人捕鱼为业。缘溪行，忘路之远近。\r\nabc\r\n";

TEST(Cli, UsageErrorsExitTwoAndWriteNothing) {
  TempDir dir;
  const std::string book = dir.Write("a.txt", "x");
  // Each case is wrong in one way: no arguments at all, an unknown code page, reduction or
  // encoder, a width that is not a number, an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-e", "no-such-code-page", book},
      {"--reduction", "sepia", book},
      {"--encoder", "zip", book},
      {"-W", "wide", book},
      {"--no-such-option", book},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const CliResult r = cli.Run(args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  // Some cases name a valid book, so finding only `a.txt` shows a usage error stops the run before
  // any GIF is written.
  EXPECT_THAT(dir.List(), ElementsAre("a.txt"));
  const CliResult help = cli.Run({"--help"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_THAT(help.out, HasSubstr("--pages-per-volume"));
}

TEST(Cli, KeepsGoingOverAFailingBook) {
  TempDir dir;
  const std::string first = dir.Write("first.txt", "one");
  const std::string missing = dir.File("missing.txt");
  const std::string last = dir.Write("last.txt", "two");
  // The missing book sits between two good ones, so the run must go on past it and still write the
  // third.
  const CliResult r = cli.Run({"-q", first, missing, last});
  EXPECT_EQ(r.exit, 1);
  // The error line starts with the failing path, and the message quotes that path again.
  EXPECT_EQ(r.err, missing + ": Cannot open file \"" + missing + "\". No such file or directory\n");
  // `WrittenLine(path, 1)` is the line for a one-frame file; the missing book adds nothing to
  // standard output.
  EXPECT_EQ(r.out, WrittenLine(first + ".gif", 1) + WrittenLine(last + ".gif", 1));

  const CliResult ok = cli.Run({first, last});
  EXPECT_EQ(ok.exit, 0);
  EXPECT_EQ(ok.err, "");  // not a terminal: no progress display
  EXPECT_EQ(ok.out, WrittenLine(first + ".gif", 1) + WrittenLine(last + ".gif", 1));
}

TEST(Cli, AFailureBeforeAnyBookEndsTheRun) {
  TempDir dir;
  const std::string a = dir.Write("a.txt", "x");
  const std::string b = dir.Write("b.txt", "y");
  // A height of -1 fails before the first book, so the message carries no path prefix and `b.txt`
  // is never tried.
  const CliResult r = cli.Run({"-H", "-1", a, b});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err, "Out of system resources\n");
  EXPECT_EQ(r.out, "");
  // A font file that cannot be found also ends the run before any book, and the error names that
  // file.
  const CliResult font = cli.Run({"--font-file", dir.File("none.ttf"), a, b});
  EXPECT_EQ(font.exit, 1);
  EXPECT_THAT(font.err, HasSubstr(dir.File("none.ttf")));
  EXPECT_THAT(dir.List(), ElementsAre("a.txt", "b.txt"));
}

TEST(Cli, SettingsReachTheFiles) {
  TempDir dir;
  const std::string book = dir.Write("book.txt", Utf8ToAnsi(kBookUtf8));
  struct Case {
    std::vector<std::string> args;
    int width, height, delay;
  };
  // Delays are in hundredths of a second: the default is 500 (five seconds) and `-s 3` gives 300.
  // `--seconds 0` is expected to give 500, the same as no option.
  const Case cases[] = {
      {{}, 144, 176, 500},
      {{"-s", "3"}, 144, 176, 300},
      {{"--seconds", "0"}, 144, 176, 500},
      {{"-W", "100", "-H", "120"}, 100, 120, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto args = c.args;
    args.push_back(book);
    const CliResult r = cli.Run(args);
    ASSERT_EQ(r.exit, 0) << r.err;
    const auto gif = DecodeFileWithGiflib(book + ".gif");
    EXPECT_EQ(gif.ScreenWidth, c.width);
    EXPECT_EQ(gif.ScreenHeight, c.height);
    ASSERT_FALSE(gif.Frames.empty());
    EXPECT_EQ(gif.Frames[0].DelayCs, c.delay);
    EXPECT_TRUE(gif.Frames[0].HasLoop);
  }
  // With a page limit the output goes to a folder named after the book without `.txt`. The short
  // book fits one page, so there is one volume, `00001.gif`.
  const CliResult volumes = cli.Run({"-p", "1", book});
  ASSERT_EQ(volumes.exit, 0) << volumes.err;
  EXPECT_THAT(dir.List("book"), ElementsAre("00001.gif"));
  EXPECT_EQ(volumes.out, WrittenLine(dir.File("book/00001.gif"), 1));
}

// The colour of every pixel of every frame, as giflib decodes it.
std::vector<testsupport::RgbTriple> Colours(const std::string& path) {
  const auto gif = DecodeFileWithGiflib(path);
  std::vector<testsupport::RgbTriple> colours;
  // Frames are appended in order, so two results are equal only when every frame decodes to the
  // same pixels, whatever the encoded bytes.
  for (std::size_t f = 0; f < gif.Frames.size(); ++f) {
    const auto frame = gif.FrameColors(f);
    colours.insert(colours.end(), frame.begin(), frame.end());
  }
  return colours;
}

TEST(Cli, DocumentSettingsReachTheWriter) {
  TempDir dir;
  const std::string book = dir.Write("book.txt", Utf8ToAnsi(kBookUtf8));
  ASSERT_EQ(cli.Run({book}).exit, 0);
  const auto lzwBytes = ReadFileBytes(book + ".gif");
  const auto lzwColors = Colours(book + ".gif");
  // Run-length coding: other bytes, the same picture.
  const CliResult rle = cli.Run({"--encoder", "rle", book});
  ASSERT_EQ(rle.exit, 0) << rle.err;
  EXPECT_NE(ReadFileBytes(book + ".gif"), lzwBytes);
  EXPECT_EQ(Colours(book + ".gif"), lzwColors);
  // Black and white: the blue text becomes black.
  const CliResult bw = cli.Run({"--reduction", "black-white", book});
  ASSERT_EQ(bw.exit, 0) << bw.err;
  const auto bwColors = Colours(book + ".gif");
  ASSERT_EQ(bwColors.size(), lzwColors.size());
  // Pixels white in the default file must stay white, and every other colour must become black;
  // the sizes were checked equal first so the indices line up.
  for (std::size_t i = 0; i < bwColors.size(); ++i) {
    const bool white = lzwColors[i] == testsupport::RgbTriple{255, 255, 255};
    const testsupport::RgbTriple expected =
        white ? testsupport::RgbTriple{255, 255, 255} : testsupport::RgbTriple{0, 0, 0};
    ASSERT_EQ(bwColors[i], expected) << i;
  }
}

TEST(Cli, WorkerCountDoesNotChangeTheFiles) {
  TempDir dir;
  std::string text;
  // Sixty copies of the book with `-p 7` give several volumes, so the workers have more than one
  // file to share.
  for (int i = 0; i < 60; ++i) text += kBookUtf8;  // some dozens of pages
  const std::string book = dir.Write("book.txt", Utf8ToAnsi(text));
  std::vector<std::vector<std::uint8_t>> reference;
  std::string referenceOut;
  // The first run, with one worker, sets the reference; the runs with 2 and 0 workers must match
  // it file for file, in listing order, with the same standard output.
  for (const char* workers : {"1", "2", "0"}) {
    SCOPED_TRACE(workers);
    const CliResult r = cli.Run({"-q", "-j", workers, "-p", "7", book});
    ASSERT_EQ(r.exit, 0) << r.err;
    std::vector<std::vector<std::uint8_t>> files;
    for (const std::string& name : dir.List("book"))
      files.push_back(ReadFileBytes(dir.File("book/" + name)));
    ASSERT_GE(files.size(), 3u);
    if (reference.empty()) {
      reference = files;
      referenceOut = r.out;
    }
    EXPECT_TRUE(files == reference);
    EXPECT_EQ(r.out, referenceOut);
  }
  // A negative worker count is a usage error.
  const CliResult negative = cli.Run({"-j", "-1", book});
  EXPECT_EQ(negative.exit, 2);
}

TEST(Cli, FontOptions) {
  TempDir dir;
  const std::string book = dir.Write("book.txt", Utf8ToAnsi(kBookUtf8));
  ASSERT_EQ(cli.Run({book}).exit, 0);
  const auto plain = ReadFileBytes(book + ".gif");
  // The default face named by its file draws the same pages.
  const CliResult file = cli.Run({"--font-file", TFontFace(TFont{}).FilePath(), book});
  ASSERT_EQ(file.exit, 0) << file.err;
  EXPECT_EQ(ReadFileBytes(book + ".gif"), plain);
  // Smoothed outlines leave shades between blue and white at the glyph edges.
  const CliResult smooth = cli.Run({"--smooth", book});
  ASSERT_EQ(smooth.exit, 0) << smooth.err;
  int shades = 0;
  for (const auto& c : Colours(book + ".gif"))
    shades += c != testsupport::RgbTriple{255, 255, 255} && c != testsupport::RgbTriple{0, 0, 255};
  EXPECT_GT(shades, 0);
}

TEST(Cli, EncodingsGiveTheSameBook) {
  TempDir dir;
  const std::string ansi = Utf8ToAnsi(kBookUtf8);
  // `named.txt` holds the same bytes as `gbk.txt` but is converted with `-e gbk` named explicitly;
  // the other three are converted together without it.
  dir.Write("gbk.txt", ansi);
  dir.Write("utf8.txt", kBookUtf8);
  dir.Write("bom.txt", "\xEF\xBB\xBF" + kBookUtf8);
  dir.Write("named.txt", ansi);
  const CliResult r = cli.Run({dir.File("gbk.txt"), dir.File("utf8.txt"), dir.File("bom.txt")});
  ASSERT_EQ(r.exit, 0) << r.err;
  const CliResult named = cli.Run({"-e", "gbk", dir.File("named.txt")});
  ASSERT_EQ(named.exit, 0) << named.err;
  const auto expected = ReadFileBytes(dir.File("gbk.txt.gif"));
  // Guards against the comparisons below passing on files that are all empty.
  EXPECT_GT(expected.size(), 0u);
  for (const char* name : {"utf8.txt.gif", "bom.txt.gif", "named.txt.gif"})
    EXPECT_EQ(ReadFileBytes(dir.File(name)), expected) << name;
  // Decoding UTF-8 bytes as GBK gives other characters, so other pages.
  const CliResult wrong = cli.Run({"-e", "gbk", dir.File("utf8.txt")});
  ASSERT_EQ(wrong.exit, 0) << wrong.err;
  EXPECT_NE(ReadFileBytes(dir.File("utf8.txt.gif")), expected);
}

}  // namespace
}  // namespace leafloom

// Whole runs through a test host into a temporary folder; every written GIF is read back with
// giflib.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "conversion/ConversionRun.h"
#include "conversion/PageRaster.h"
#include "conversion/TextLayout.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "tests/support/GifDecode.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;
using testsupport::DecodedGif;
using testsupport::DecodeFileWithGiflib;
using testsupport::TempDir;

// Every file the run reports must be on disk with the size it reports.
class TestHost : public testsupport::RecordingHost {
 public:
  void FileWritten(const std::string& path, std::int32_t frames, std::int64_t bytes) override {
    RecordingHost::FileWritten(path, frames, bytes);
    EXPECT_EQ(bytes, static_cast<std::int64_t>(testsupport::ReadFileBytes(path).size()));
  }
};

// Display lines per full page on the default raster in the default font.
std::int32_t DefaultLinesPerPage() {
  PageRaster raster(144, 176, TFont{});
  const TextMetrics m = raster.Measure();
  return LinesPerPage(m.Height, m.LineHeight);
}

// A book of exactly `pages` full pages: one short line per display line.
std::string BookOfFullPages(int pages) {
  std::string text;
  for (int i = 0; i < pages * DefaultLinesPerPage(); ++i)
    text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// Reads the file with giflib and checks what every file of the run must hold.
DecodedGif CheckGif(const std::string& path, std::size_t frames, int delay = 500) {
  SCOPED_TRACE(path);
  const DecodedGif gif = DecodeFileWithGiflib(path);
  EXPECT_EQ(gif.Version, "89a");
  EXPECT_EQ(gif.ScreenWidth, 144);
  EXPECT_EQ(gif.ScreenHeight, 176);
  EXPECT_EQ(gif.Frames.size(), frames);
  for (std::size_t i = 0; i < gif.Frames.size(); ++i) {
    const auto& f = gif.Frames[i];
    EXPECT_EQ(f.Width, 144);
    EXPECT_EQ(f.Height, 176);
    EXPECT_TRUE(f.HasControl);
    EXPECT_EQ(f.DelayCs, delay) << "frame " << i;
    EXPECT_EQ(f.HasLoop, i == 0) << "frame " << i;
    if (i == 0) {
      EXPECT_EQ(f.LoopCount, 0);
      // giflib lists the loop block's data sub-block as a continuation (code 0).
      EXPECT_THAT(f.ExtensionCodes, ElementsAre(0xFF, 0x00, 0xF9));
    } else {
      EXPECT_THAT(f.ExtensionCodes, ElementsAre(0xF9));
    }
    EXPECT_EQ(f.LocalColors.size(), 256u);
  }
  return gif;
}

TEST(ConversionRun, EmptyBookIsOneFrameNextToTheBook) {
  TempDir dir;
  TestHost host;
  host.Files = {dir.Write("empty.txt", "")};
  RunConversion(host, ConversionSettings{}, TFont{});
  EXPECT_THAT(host.Written, ElementsAre(dir.File("empty.txt.gif")));
  const DecodedGif gif = CheckGif(dir.File("empty.txt.gif"), 1);
  // White page with blue text (the page number and the closing lines).
  bool blue = false;
  for (int y = 0; y < 176; ++y)
    for (int x = 0; x < 144; ++x) {
      const auto c = gif.ColorAt(0, x, y);
      const bool white = c == testsupport::RgbTriple{255, 255, 255};
      const bool isBlue = c == testsupport::RgbTriple{0, 0, 255};
      EXPECT_TRUE(white || isBlue);
      blue |= isBlue;
    }
  EXPECT_TRUE(blue);
  EXPECT_TRUE(host.Completed);
  EXPECT_TRUE(host.Shown);
  EXPECT_THAT(dir.List(), ElementsAre("empty.txt", "empty.txt.gif"));
}

TEST(ConversionRun, VolumesOfTenPages) {
  struct Case {
    int fullPages;
    std::vector<std::size_t> frames;
  };
  const Case cases[] = {
      {25, {10, 10, 6}},  // the last volume: pages 21-25 and the final page
      {20, {10, 10, 1}},  // the final page alone
      {3, {4}},           // fewer pages than a volume
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fullPages);
    TempDir dir;
    TestHost host;
    host.Volume = 10;
    host.Files = {dir.Write("tale.txt", BookOfFullPages(c.fullPages))};
    RunConversion(host, ConversionSettings{}, TFont{});
    std::vector<std::string> names;
    for (std::size_t v = 0; v < c.frames.size(); ++v) {
      char name[32];
      std::snprintf(name, sizeof name, "%.5zu.gif", v + 1);
      names.push_back(name);
      CheckGif(dir.File("tale/") + name, c.frames[v]);
    }
    EXPECT_EQ(dir.List("tale"), names);
    EXPECT_THAT(dir.List(), ElementsAre("tale", "tale.txt"));
    EXPECT_EQ(host.WrittenFrames.size(), c.frames.size());
  }
}

TEST(ConversionRun, NoSplittingForZeroOrNegativeVolumes) {
  for (std::int32_t volume : {0, -3}) {
    TempDir dir;
    TestHost host;
    host.Volume = volume;
    host.Files = {dir.Write("tale.txt", BookOfFullPages(2))};
    RunConversion(host, ConversionSettings{}, TFont{});
    EXPECT_THAT(dir.List(), ElementsAre("tale.txt", "tale.txt.gif"));
    CheckGif(dir.File("tale.txt.gif"), 3);
  }
}

TEST(ConversionRun, DelayIsSecondsTimesHundredIn16Bits) {
  struct Case {
    std::int32_t custom, fixed;
    int delay;
  };
  const Case cases[] = {{3, 5, 300},    {0, 10, 1000}, {1000, 5, 34464},
                        {-1, 5, 65436}, {0, 0, 500},   {0, 5, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.custom) + "/" + std::to_string(c.fixed));
    TempDir dir;
    TestHost host;
    host.Files = {dir.Write("b.txt", BookOfFullPages(1))};
    ConversionSettings settings;
    settings.CustomSeconds = c.custom;
    settings.FixedSeconds = c.fixed;
    RunConversion(host, settings, TFont{});
    CheckGif(dir.File("b.txt.gif"), 2, c.delay);
  }
}

TEST(ConversionRun, VolumeSizeChangedDuringTheRunAppliesToLaterDecisions) {
  TempDir dir;
  TestHost host;
  host.Volume = 10;
  host.OnPage = [&](std::int64_t pages) {
    if (pages == 4) host.Volume = 3;
  };
  host.Files = {dir.Write("tale.txt", BookOfFullPages(10))};
  RunConversion(host, ConversionSettings{}, TFont{});
  // Pages 1-6 (6 is the first multiple of 3 decided after the change), 7-9, then 10 + final.
  EXPECT_THAT(host.WrittenFrames, ElementsAre(6, 3, 2));
  CheckGif(dir.File("tale/00001.gif"), 6);
  CheckGif(dir.File("tale/00002.gif"), 3);
  CheckGif(dir.File("tale/00003.gif"), 2);

  // Turned off before the end: the rest goes next to the book.
  TestHost off;
  off.Volume = 2;
  off.OnPage = [&](std::int64_t pages) {
    if (pages == 3) off.Volume = 0;
  };
  off.Files = {dir.Write("two.txt", BookOfFullPages(4))};
  RunConversion(off, ConversionSettings{}, TFont{});
  EXPECT_THAT(off.Written, ElementsAre(dir.File("two/00001.gif"), dir.File("two.txt.gif")));
  CheckGif(dir.File("two.txt.gif"), 3);
}

TEST(ConversionRun, BooksAreNumberedIndependentlyAndFoldersReused) {
  TempDir dir;
  const std::string folder = dir.File("b");
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  dir.Write("b/00009.gif", "old");  // a later volume of an earlier run
  dir.Write("b/notes.txt", "mine");
  TestHost host;
  host.Volume = 1;
  host.Files = {dir.Write("a.TXT", BookOfFullPages(1)), dir.Write("b.txt", "")};
  RunConversion(host, ConversionSettings{}, TFont{});
  EXPECT_THAT(dir.List("a"), ElementsAre("00001.gif", "00002.gif"));
  // The earlier run's later volume goes: the folder holds this run's book alone, and what is
  // not a volume stays.
  EXPECT_THAT(dir.List("b"), ElementsAre("00001.gif", "notes.txt"));
  CheckGif(dir.File("b/00001.gif"), 1);
}

TEST(ConversionRun, NoFilesChosen) {
  TestHost host;
  RunConversion(host, ConversionSettings{}, TFont{});
  EXPECT_FALSE(host.Completed);
  EXPECT_FALSE(host.Shown);
  EXPECT_EQ(host.Previews, 0);
  // The raster comes first: a refused size fails even without a book.
  ConversionSettings bad;
  bad.PhoneScreenHeight = -1;
  EXPECT_THAT([&] { RunConversion(host, bad, TFont{}); },
              ThrowsMessage<EOutOfResources>(StrEq("Out of system resources")));
}

TEST(ConversionRun, FailuresEndTheRunAndKeepWrittenFiles) {
  TempDir dir;
  const std::string good = dir.Write("good.txt", "");
  const std::string missing = dir.File("missing.txt");
  TestHost host;
  host.Files = {good, missing, dir.Write("later.txt", "")};
  EXPECT_THAT([&] { RunConversion(host, ConversionSettings{}, TFont{}); },
              ThrowsMessage<EFOpenError>(
                  StrEq("Cannot open file \"" + missing + "\". No such file or directory")));
  EXPECT_THAT(host.Written, ElementsAre(good + ".gif"));
  EXPECT_FALSE(host.Completed);
  EXPECT_THAT(dir.List(), ElementsAre("good.txt", "good.txt.gif", "later.txt"));
}

TEST(ConversionRun, VolumeFolderBlockedByAFile) {
  TempDir dir;
  dir.Write("tale", "a file where the folder should be");
  TestHost host;
  host.Volume = 5;
  host.Files = {dir.Write("tale.txt", "")};
  EXPECT_THAT([&] { RunConversion(host, ConversionSettings{}, TFont{}); },
              ThrowsMessage<EInOutError>(StrEq("File access denied")));
  EXPECT_TRUE(host.Written.empty());
}

TEST(ConversionRun, OutputThatCannotBeCreated) {
  TempDir dir;
  // A folder under the final name: even root cannot put a file there.
  const std::string book = dir.Write("tale.txt", "");
  ASSERT_EQ(::mkdir((book + ".gif").c_str(), 0777), 0);
  dir.Write("tale.txt.gif/keep", "x");
  TestHost host;
  host.Files = {book};
  EXPECT_THAT([&] { RunConversion(host, ConversionSettings{}, TFont{}); },
              ThrowsMessage<EFCreateError>(
                  testing::StartsWith("Cannot create file \"" + book + ".gif\". ")));
  // Nothing is left behind but what was there.
  EXPECT_THAT(dir.List(), ElementsAre("tale.txt", "tale.txt.gif"));
  EXPECT_THAT(dir.List("tale.txt.gif"), ElementsAre("keep"));
}

TEST(ConversionRun, AFailedWriteKeepsTheOlderFile) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "WebAssembly has no child processes and no file size limit";
#endif
  TempDir dir;
  const std::string book = dir.Write("tale.txt", BookOfFullPages(3));
  const std::string older = "an older GIF";
  dir.Write("tale.txt.gif", older);
  // Run in a child whose files may not grow past 600 bytes: the write fails part-way.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{600, 600};
    setrlimit(RLIMIT_FSIZE, &limit);
    TestHost host;
    host.Files = {book};
    std::string message = "no failure";
    try {
      RunConversion(host, ConversionSettings{}, TFont{});
    } catch (const Exception& e) {
      message = e.what();
    }
    const ssize_t ignored = write(pipeFds[1], message.data(), message.size());
    (void)ignored;
    _exit(0);
  }
  close(pipeFds[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(message, "Stream write error");
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("tale.txt.gif")),
            std::vector<std::uint8_t>(older.begin(), older.end()));
  EXPECT_THAT(dir.List(), ElementsAre("tale.txt", "tale.txt.gif"));
}

TEST(VolumeFolder, Names) {
  struct Case {
    const char* path;
    const char* folder;
  };
  const Case cases[] = {
      {"/books/tale.txt", "/books/tale"},
      {"/books/tale.TxT", "/books/tale"},
      {"/books/tale.md", "/books/tale"},
      {"/books/tale.tar.gz", "/books/tale.tar"},
      {"/books/tale", "/books/tale.volumes"},
      {"/books.d/tale", "/books.d/tale.volumes"},
      {"/books/.hidden", "/books/.hidden.volumes"},
      {"tale.txt", "tale"},
  };
  for (const Case& c : cases) EXPECT_EQ(VolumeFolder(c.path), c.folder) << c.path;
  EXPECT_EQ(VolumeFileName("/books/tale", 1), "/books/tale/00001.gif");
  EXPECT_EQ(VolumeFileName("/books/tale", 123456), "/books/tale/123456.gif");
}

}  // namespace
}  // namespace leafloom

// A run stopped part-way through writing a GIF: by Ctrl-C, SIGTERM or SIGHUP it ends at once
// with 128 + the signal, says "interrupted" and leaves the older GIF and nothing else; even
// SIGKILL leaves no temporary file where the file system has unnamed files.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/CliRunner.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom::robustness {
namespace {

using testing::ElementsAre;
using testsupport::CliProcess;
using testsupport::CliResult;
using testsupport::ReadFileText;
using testsupport::TempDir;

const testsupport::CliRunner cli(LEAFLOOM_CLI_PATH);

constexpr std::uintmax_t kWrittenBeforeTheSignal = 1 << 20;

// About 20 MB of text: hundreds of megabytes of GIF, far more than is written before the signal.
std::string LargeBook() {
  const std::string line = "第一回 晋太元中，武陵人捕鱼为业。缘溪行，忘路之远近。abc\r\n";
  std::string book;
  book.reserve(line.size() * 240000);
  for (int i = 0; i < 240000; ++i) book += line;
  return book;
}

// Bytes the child has written to a file of `folder` that it holds open: the GIF it is making,
// named or not. 0 while it has none.
std::uintmax_t BytesBeingWritten(pid_t pid, const std::string& folder) {
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::uintmax_t most = 0;
  for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (error || !target.starts_with(folder + "/")) continue;
    struct stat info {};
    if (::stat(fd.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
      most = std::max<std::uintmax_t>(most, static_cast<std::uintmax_t>(info.st_size));
  }
  return most;
}

// Starts a conversion of the book over an older GIF and sends `number` once the new GIF is
// well under way. False when the run ended before that.
bool InterruptPartWay(CliProcess& child, const TempDir& shelf, int number) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (child.Running() && std::chrono::steady_clock::now() < deadline) {
    if (BytesBeingWritten(child.Pid(), shelf.Path()) >= kWrittenBeforeTheSignal) {
      ::kill(child.Pid(), number);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(Interrupt, SignalsStopTheRunAndLeaveTheOlderFile) {
  TempDir shelf;
  const std::string book = shelf.Write("book.txt", LargeBook());
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    shelf.Write("book.txt.gif", "an older GIF");
    const auto child = cli.Start({"-q", book});
    ASSERT_TRUE(InterruptPartWay(*child, shelf, number)) << "the run ended before the signal";
    const CliResult end = child->Wait();
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exit, 128 + number);
    EXPECT_EQ(end.err, "interrupted\n");
    EXPECT_EQ(end.out, "");
    EXPECT_EQ(ReadFileText(book + ".gif"), "an older GIF");
    EXPECT_THAT(shelf.List(), ElementsAre("book.txt", "book.txt.gif"));
  }
}

TEST(Interrupt, KilledRunLeavesNoTemporaryFile) {
  TempDir shelf;
  const int probe = ::open(shelf.Path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "no unnamed files (O_TMPFILE) in " << shelf.Path();
  ::close(probe);
  const std::string book = shelf.Write("book.txt", LargeBook());
  shelf.Write("book.txt.gif", "an older GIF");
  const auto child = cli.Start({"-q", book});
  ASSERT_TRUE(InterruptPartWay(*child, shelf, SIGKILL)) << "the run ended before the signal";
  const CliResult end = child->Wait();
  EXPECT_EQ(end.signal, SIGKILL);
  EXPECT_EQ(ReadFileText(book + ".gif"), "an older GIF");
  EXPECT_THAT(shelf.List(), ElementsAre("book.txt", "book.txt.gif"));
}

}  // namespace
}  // namespace leafloom::robustness

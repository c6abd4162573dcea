// Files put in place only when complete, both ways: unnamed until Commit (O_TMPFILE) and, where
// a file system has no unnamed files, under a hidden temporary name that a signal handler can
// remove.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::ElementsAre;
using testing::MatchesRegex;
using testing::StrEq;
using testing::ThrowsMessage;
using testsupport::ReadFileBytes;
using testsupport::ReadFileText;
using testsupport::TempDir;

bool HasUnnamedFiles(const TempDir& dir) {
  const int fd = ::open(dir.Path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Each test runs both ways; the named one is forced, as on a file system without unnamed files.
struct Way {
  const char* Name;
  bool Unnamed;
};
constexpr Way kWays[] = {{"unnamed", true}, {"named", false}};

class WayGuard {
 public:
  explicit WayGuard(const Way& way) { UseUnnamedTemporaryFiles(way.Unnamed); }
  ~WayGuard() { UseUnnamedTemporaryFiles(true); }
};

// The unnamed way needs O_TMPFILE in the temporary folder's file system; without it the
// streams there take the named way whatever the tests ask.
bool Unsupported(const Way& way, const TempDir& dir) {
  if (!way.Unnamed || HasUnnamedFiles(dir)) return false;
  std::printf("[  SKIPPED ] the unnamed way: no O_TMPFILE in %s\n", dir.File("").c_str());
  return true;
}

// What the folder shows while "book.gif" is being replaced: the older file alone, or beside it
// the hidden temporary file.
void ExpectWhileWriting(const TempDir& dir, const Way& way, const TAtomicFileStream& out) {
  if (way.Unnamed) {
    EXPECT_EQ(out.TemporaryPath(), "");
    EXPECT_THAT(dir.List(), ElementsAre("book.gif"));
  } else {
    EXPECT_EQ(out.TemporaryPath().substr(0, dir.File("").size()), dir.File(""));
    EXPECT_THAT(dir.List(),
                ElementsAre(MatchesRegex("\\.book\\.gif\\.partial-[A-Za-z0-9]{6}"), "book.gif"));
  }
}

TEST(AtomicFile, CommitPutsTheCompleteFileInPlace) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.Name);
    const WayGuard guard(way);
    TempDir dir;
    if (Unsupported(way, dir)) continue;
    const std::string path = dir.Write("book.gif", "old");
    {
      TAtomicFileStream out(path);
      out.WriteBuffer("new!", 4);
      ExpectWhileWriting(dir, way, out);
      EXPECT_EQ(ReadFileText(path), "old");
      // The streaming writer reads back what it wrote.
      out.SetPosition(1);
      char back[3] = {};
      EXPECT_EQ(out.ReadBytes(back, 3), 3);
      EXPECT_EQ(std::string(back, 3), "ew!");
      out.Commit();
    }
    EXPECT_EQ(ReadFileText(path), "new!");
    EXPECT_THAT(dir.List(), ElementsAre("book.gif"));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "the usual permissions of a new file";
  }
}

TEST(AtomicFile, FailuresLeaveTheOlderFileAndNothingElse) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.Name);
    const WayGuard guard(way);
    TempDir dir;
    if (Unsupported(way, dir)) continue;
    const std::string path = dir.Write("book.gif", "old");
    {
      TAtomicFileStream abandoned(path);
      abandoned.WriteBuffer("partial", 7);
    }
    EXPECT_EQ(ReadFileText(path), "old");
    EXPECT_THAT(dir.List(), ElementsAre("book.gif"));

    // The final name cannot be taken: a folder stands there.
    const std::string blocked = dir.File("blocked.gif");
    ASSERT_EQ(::mkdir(blocked.c_str(), 0755), 0);
    dir.Write("blocked.gif/inside", "x");
    TAtomicFileStream out(blocked);
    out.WriteBuffer("data", 4);
    EXPECT_THAT([&] { out.Commit(); },
                ThrowsMessage<EFCreateError>(
                    StrEq("Cannot create file \"" + blocked + "\". Is a directory")));
    EXPECT_THAT(dir.List(), ElementsAre("blocked.gif", "book.gif"));
  }
}

// What a signal handler calls before the process ends: every named temporary file goes, the
// files already in place stay. Slots are reused, so any number of files come and go before.
TEST(AtomicFile, RemoveTemporaryFilesForAHandler) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.Name);
    const WayGuard guard(way);
    TempDir dir;
    if (Unsupported(way, dir)) continue;
    const std::string path = dir.Write("book.gif", "old");
    for (int i = 0; i < 200; ++i) {
      TAtomicFileStream earlier(dir.File("earlier.gif"));
      earlier.WriteBuffer("e", 1);
      if (i % 50 == 0) earlier.Commit();
    }
    auto first = std::make_unique<TAtomicFileStream>(path);
    auto second = std::make_unique<TAtomicFileStream>(dir.File("second.gif"));
    first->WriteBuffer("new", 3);
    second->WriteBuffer("new", 3);
    EXPECT_EQ(dir.List().size(), way.Unnamed ? 2u : 4u);
    RemoveTemporaryFiles();
    EXPECT_THAT(dir.List(), ElementsAre("book.gif", "earlier.gif"));
    EXPECT_EQ(ReadFileText(path), "old");
    first.reset();
    second.reset();
    EXPECT_THAT(dir.List(), ElementsAre("book.gif", "earlier.gif"));
  }
}

// The default way, as every conversion uses it: the older file stays until the new one is
// complete, and a finished file has the usual permissions.
TEST(AtomicFile, CommitReplacesOlderFileOnlyWhenComplete) {
  TempDir dir;
  const std::string path = dir.Write("book.gif", "old");
  {
    TAtomicFileStream out(path);
    out.WriteBuffer("new!", 4);
    EXPECT_EQ(ReadFileText(path), "old");
    out.Commit();
  }
  EXPECT_EQ(ReadFileText(path), "new!");
  EXPECT_THAT(dir.List(), ElementsAre("book.gif"));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "finished files get the usual permissions";
}

TEST(AtomicFile, AbandonedWriteLeavesOlderFileAndNoTemporary) {
  TempDir dir;
  const std::string path = dir.Write("book.gif", "old");
  {
    TAtomicFileStream out(path);
    out.WriteBuffer("partial", 7);
  }
  EXPECT_EQ(ReadFileText(path), "old");
  EXPECT_THAT(dir.List(), ElementsAre("book.gif"));
}

// Books of many megabytes are synced by a helper thread while they are written: the file must
// come out whole whether the helper is busy at Commit or when the stream is dropped.
TEST(AtomicFile, LargeFilesCommitWholeAndDropCleanly) {
  TempDir dir;
  std::vector<std::uint8_t> bytes(13 * 1024 * 1024 + 12345);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 >> 7);
  const std::string path = dir.Write("book.gif", "old");
  {
    TAtomicFileStream dropped(path);
    for (std::size_t at = 0; at < 9 * 1024 * 1024; at += 4096)
      dropped.WriteBuffer(&bytes[at], 4096);
  }
  EXPECT_EQ(ReadFileBytes(path), std::vector<std::uint8_t>({'o', 'l', 'd'}));
  EXPECT_THAT(dir.List(), ElementsAre("book.gif"));
  {
    TAtomicFileStream out(path);
    for (std::size_t at = 0; at < bytes.size(); at += 7001)
      out.WriteBuffer(&bytes[at],
                      static_cast<std::int32_t>(std::min<std::size_t>(7001, bytes.size() - at)));
    out.Commit();
  }
  EXPECT_TRUE(ReadFileBytes(path) == bytes);
  EXPECT_THAT(dir.List(), ElementsAre("book.gif"));
}

TEST(AtomicFile, UnwritableFolderReportsFinalPath) {
  if (geteuid() == 0) {
    // root writes anywhere; a missing folder shows the same path in the message.
    EXPECT_THAT(
        [] { TAtomicFileStream("/nonexistent-folder/a.gif"); },
        ThrowsMessage<EFCreateError>(
            StrEq("Cannot create file \"/nonexistent-folder/a.gif\". No such file or directory")));
    return;
  }
  TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0500), 0);
  const std::string path = dir.File("a.gif");
  EXPECT_THAT([&] { TAtomicFileStream{path}; },
              ThrowsMessage<EFCreateError>(
                  StrEq("Cannot create file \"" + path + "\". Permission denied")));
}

}  // namespace
}  // namespace leafloom

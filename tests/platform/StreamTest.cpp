#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;

TEST(MemoryStream, WritesReadsAndSeeks) {
  TMemoryStream s;
  EXPECT_EQ(s.WriteBytes("abcdef", 6), 6);
  s.SetPosition(2);
  char out[8] = {};
  EXPECT_EQ(s.ReadBytes(out, 8), 4);
  EXPECT_STREQ(out, "cdef");
  EXPECT_EQ(s.Size(), 6);
  EXPECT_THAT([&] { s.ReadBuffer(out, 1); }, ThrowsMessage<EReadError>(StrEq("Stream read error")));
}

TEST(Stream, AllOrFailWriteRaisesWhenBytesAreRefused) {
  testsupport::FailingStream s(3);
  s.WriteBuffer("ab", 2);
  EXPECT_THAT([&] { s.WriteBuffer("cd", 2); },
              ThrowsMessage<EWriteError>(StrEq("Stream write error")));
  EXPECT_EQ(s.Written().size(), 3u);
}

TEST(FileStream, MissingFileNamesPathAndReason) {
  EXPECT_THAT([] { TFileStream("/nonexistent-folder/x.txt", TFileStream::Mode::OpenRead); },
              ThrowsMessage<EFOpenError>(StrEq(
                  "Cannot open file \"/nonexistent-folder/x.txt\". No such file or directory")));
  EXPECT_THAT([] { TFileStream("/nonexistent-folder/x.gif", TFileStream::Mode::CreateExclusive); },
              ThrowsMessage<EFCreateError>(StrEq(
                  "Cannot create file \"/nonexistent-folder/x.gif\". No such file or directory")));
}

TEST(AtomicFileStream, CommitReplacesOlderFileOnlyWhenComplete) {
  testsupport::TempDir dir;
  const std::string path = dir.Write("book.gif", "old");
  {
    TAtomicFileStream out(path);
    out.WriteBuffer("new!", 4);
    EXPECT_EQ(testsupport::ReadFileBytes(path), std::vector<std::uint8_t>({'o', 'l', 'd'}));
    out.Commit();
  }
  EXPECT_EQ(testsupport::ReadFileBytes(path), std::vector<std::uint8_t>({'n', 'e', 'w', '!'}));
  EXPECT_THAT(dir.List(), ElementsAre("book.gif"));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "finished files get the usual permissions";
}

TEST(AtomicFileStream, AbandonedWriteLeavesOlderFileAndNoTemporary) {
  testsupport::TempDir dir;
  const std::string path = dir.Write("book.gif", "old");
  {
    TAtomicFileStream out(path);
    out.WriteBuffer("partial", 7);
  }
  EXPECT_EQ(testsupport::ReadFileBytes(path), std::vector<std::uint8_t>({'o', 'l', 'd'}));
  EXPECT_THAT(dir.List(), ElementsAre("book.gif"));
}

// Books of many megabytes are synced by a helper thread while they are written: the file must
// come out whole whether the helper is busy at Commit or when the stream is dropped.
TEST(AtomicFileStream, LargeFilesCommitWholeAndDropCleanly) {
  testsupport::TempDir dir;
  std::vector<std::uint8_t> bytes(13 * 1024 * 1024 + 12345);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 >> 7);
  const std::string path = dir.Write("book.gif", "old");
  {
    TAtomicFileStream dropped(path);
    for (std::size_t at = 0; at < 9 * 1024 * 1024; at += 4096)
      dropped.WriteBuffer(&bytes[at], 4096);
  }
  EXPECT_EQ(testsupport::ReadFileBytes(path), std::vector<std::uint8_t>({'o', 'l', 'd'}));
  EXPECT_THAT(dir.List(), ElementsAre("book.gif"));
  {
    TAtomicFileStream out(path);
    for (std::size_t at = 0; at < bytes.size(); at += 7001)
      out.WriteBuffer(&bytes[at],
                      static_cast<std::int32_t>(std::min<std::size_t>(7001, bytes.size() - at)));
    out.Commit();
  }
  EXPECT_TRUE(testsupport::ReadFileBytes(path) == bytes);
  EXPECT_THAT(dir.List(), ElementsAre("book.gif"));
}

TEST(AtomicFileStream, UnwritableFolderReportsFinalPath) {
  if (geteuid() == 0) {
    // root writes anywhere; a missing folder shows the same path in the message.
    EXPECT_THAT(
        [] { TAtomicFileStream("/nonexistent-folder/a.gif"); },
        ThrowsMessage<EFCreateError>(
            StrEq("Cannot create file \"/nonexistent-folder/a.gif\". No such file or directory")));
    return;
  }
  testsupport::TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0500), 0);
  const std::string path = dir.File("a.gif");
  EXPECT_THAT([&] { TAtomicFileStream{path}; },
              ThrowsMessage<EFCreateError>(
                  StrEq("Cannot create file \"" + path + "\". Permission denied")));
}

}  // namespace
}  // namespace leafloom

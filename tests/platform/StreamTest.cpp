#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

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

}  // namespace
}  // namespace leafloom

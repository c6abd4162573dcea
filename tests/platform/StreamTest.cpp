/*
 * Checks stream behaviour: TMemoryStream reads, writes and seeks, positions beyond what it can
 * address, the all-or-fail WriteBuffer, and the TFileStream open and create messages that name
 * path and reason.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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
  // ReadBytes returns how many it got: from position 2 of 6, only 4 of the 8 asked for; out starts
  // zeroed, so the four bytes end as a string.
  EXPECT_EQ(s.ReadBytes(out, 8), 4);
  EXPECT_STREQ(out, "cdef");
  EXPECT_EQ(s.Size(), 6);
  // At the end now, ReadBuffer must get its whole count, so even one byte raises EReadError.
  EXPECT_THAT([&] { s.ReadBuffer(out, 1); }, ThrowsMessage<EReadError>(StrEq("Stream read error")));
}

// Positions past what the stream's storage can address: reading there finds nothing and
// writing there is refused, never wrapped round onto the bytes at the start (where size_t has
// 32 bits, 2^32 + 2 is 2 once cut down).
TEST(MemoryStream, FarPositionsNeitherWrapNorGrow) {
  const std::int64_t farPositions[] = {
      (std::int64_t{1} << 32) + 2,
      static_cast<std::int64_t>(
          std::min<std::uint64_t>(std::vector<std::uint8_t>().max_size(), INT64_MAX)) -
          1,
      INT64_MAX - 1,
  };
  for (const std::int64_t far : farPositions) {
    // With a 64-bit size_t only the first position, 2^32 + 2, lies below 2^33, so only it is
    // skipped.
    if (sizeof(std::size_t) > 4 && far < (std::int64_t{1} << 33)) {
      // With a 64-bit size_t this one is an ordinary position, 4 GiB in.
      continue;
    }
    SCOPED_TRACE(far);
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    // Seeking past the end is allowed and returns the position asked for; reading there then gives
    // 0 bytes.
    EXPECT_EQ(s.SeekPosition(far, SeekOrigin::Begin), far);
    char out[4] = {};
    EXPECT_EQ(s.ReadBytes(out, 4), 0);
    EXPECT_THAT([&] { s.WriteBuffer("XY", 2); },
                ThrowsMessage<EWriteError>(StrEq("Stream write error")));
    EXPECT_EQ(std::string(s.Bytes().begin(), s.Bytes().end()), "abcdef");
  }
  TMemoryStream s;
  // From INT64_MAX, one step further would overflow a 64-bit position, so the seek raises
  // EInvalidStreamOperation.
  s.SetPosition(INT64_MAX);
  EXPECT_THAT([&] { s.SeekPosition(1, SeekOrigin::Current); },
              ThrowsMessage<EInvalidStreamOperation>(StrEq("Invalid stream operation")));
}

TEST(Stream, AllOrFailWriteRaisesWhenBytesAreRefused) {
  // The second write gets only one of its two bytes taken and raises; the three bytes taken in all
  // stay written.
  testsupport::FailingStream s(3);
  s.WriteBuffer("ab", 2);
  EXPECT_THAT([&] { s.WriteBuffer("cd", 2); },
              ThrowsMessage<EWriteError>(StrEq("Stream write error")));
  EXPECT_EQ(s.Written().size(), 3u);
}

TEST(FileStream, MissingFileNamesPathAndReason) {
  // A missing folder fails both opening for reading (EFOpenError) and exclusive creation
  // (EFCreateError), with the path and the system's reason in the message.
  EXPECT_THAT([] { TFileStream("/nonexistent-folder/x.txt", TFileStream::Mode::OpenRead); },
              ThrowsMessage<EFOpenError>(StrEq(
                  "Cannot open file \"/nonexistent-folder/x.txt\". No such file or directory")));
  EXPECT_THAT([] { TFileStream("/nonexistent-folder/x.gif", TFileStream::Mode::CreateExclusive); },
              ThrowsMessage<EFCreateError>(StrEq(
                  "Cannot create file \"/nonexistent-folder/x.gif\". No such file or directory")));
}

}  // namespace
}  // namespace leafloom

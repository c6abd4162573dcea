/*
 * Checks the texts and codes of the platform exceptions: EInOutError messages by code and its
 * errno mapping, the overflow and range checks of Checked.h, and the fixed messages of the other
 * error types.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/Checked.h"
#include "platform/Errors.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// A code with no text of its own falls back to "I/O error " and the number, as 39 shows.
TEST(InOutError, MessagesByCode) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {39, "I/O error 39"},
  };
  for (const auto& c : cases) EXPECT_STREQ(EInOutError(c.code).what(), c.text) << c.code;
}

// Both EACCES and EEXIST map to 5; an errno with no mapping, such as EIO, passes through
// unchanged.
TEST(InOutError, LinuxErrorsMapOntoPlatformCodes) {
  EXPECT_EQ(EInOutError::CodeForErrno(EACCES), 5);
  EXPECT_EQ(EInOutError::CodeForErrno(EEXIST), 5);
  EXPECT_EQ(EInOutError::CodeForErrno(ENOENT), 3);
  EXPECT_EQ(EInOutError::CodeForErrno(EMFILE), 4);
  EXPECT_EQ(EInOutError::CodeForErrno(ENOSPC), 101);
  EXPECT_EQ(EInOutError::CodeForErrno(EIO), EIO);
}

TEST(Checked, OverflowAndRangeRaise) {
  // 46340 squared is 2147395600, just below the int32 maximum of 2147483647; 46341 squared is
  // 2147488281, past it.
  EXPECT_EQ(CheckedMul<std::int32_t>(46340, 46340), 2147395600);
  EXPECT_THAT([] { CheckedMul<std::int32_t>(46341, 46341); },
              ThrowsMessage<EIntOverflow>(StrEq("Arithmetic overflow")));
  EXPECT_THROW(CheckedAdd<std::int32_t>(std::numeric_limits<std::int32_t>::max(), 1), EIntOverflow);
  // 65535 is the largest uint16_t; both 65536 and -1 lie outside its range.
  EXPECT_EQ(RangeChecked<std::uint16_t>(65535), 65535);
  EXPECT_THAT([] { RangeChecked<std::uint16_t>(65536); },
              ThrowsMessage<ERangeError>(StrEq("Range check error")));
  EXPECT_THROW(RangeChecked<std::uint16_t>(-1), ERangeError);
}

TEST(Errors, FixedTexts) {
  EXPECT_STREQ(EListError(7).what(), "List index out of bounds (7)");
  EXPECT_STREQ(EConvertError::CannotAssign("TFoo", "TGIFSubImage").what(),
               "Cannot assign a TFoo to a TGIFSubImage");
  EXPECT_STREQ(EConvertError::NotAnInteger("12 ").what(), "'12 ' is not a valid integer value");
  EXPECT_STREQ(EOutOfResources().what(), "Out of system resources");
  EXPECT_STREQ(EInvalidStreamOperation().what(), "Invalid stream operation");
  EXPECT_THAT([] { RaiseGifError("Image is empty"); },
              ThrowsMessage<GIFException>(StrEq("Image is empty")));
}

}  // namespace
}  // namespace leafloom

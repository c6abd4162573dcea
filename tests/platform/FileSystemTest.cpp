// Files and folders: reading a whole book, and making volume folders one level at a time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

TEST(FileSystem, ReadWholeFile) {
  testsupport::TempDir dir;
  const std::string content("a\0b\r\n\xFF", 6);
  EXPECT_EQ(ReadWholeFile(dir.Write("book.txt", content)), content);
  const std::string missing = dir.File("missing.txt");
  EXPECT_THAT([&] { ReadWholeFile(missing); },
              ThrowsMessage<EFOpenError>(
                  StrEq("Cannot open file \"" + missing + "\". No such file or directory")));
  EXPECT_THAT(
      [&] { ReadWholeFile(dir.Path()); },
      ThrowsMessage<EFOpenError>(StrEq("Cannot open file \"" + dir.Path() + "\". Is a directory")));
}

TEST(FileSystem, FoldersOneLevelAtATime) {
  testsupport::TempDir dir;
  const std::string folder = dir.File("vol");
  EXPECT_FALSE(FolderExists(folder));
  CreateFolder(folder);
  EXPECT_TRUE(FolderExists(folder));
  const std::string file = dir.Write("plain", "x");
  EXPECT_FALSE(FolderExists(file));
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {folder, "File access denied"},         // exists already
      {file, "File access denied"},           // a file of that name
      {file + "/sub", "File access denied"},  // below a file
      {dir.File("a/b"), "Invalid filename"},  // parent missing: one level only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_THAT([&] { CreateFolder(c.path); }, ThrowsMessage<EInOutError>(StrEq(c.message)));
  }
}

}  // namespace
}  // namespace leafloom

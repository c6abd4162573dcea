// The platform pieces the conversion stands on: code pages, files and folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

const std::string kZhongGbk = "\xD6\xD0";  // "中" in code page 936

TEST(CodePage, AnsiRoundTripAndReplacement) {
  EXPECT_EQ(AnsiToUtf16(kZhongGbk + "a"), u"中a");
  EXPECT_EQ(Utf16UnitToAnsi(u'中'), kZhongGbk);
  EXPECT_EQ(Utf16UnitToAnsi(u'a'), "a");
  EXPECT_EQ(Utf16UnitToAnsi(u'\xDC00'), "?");
  // A byte that starts no character, and a lead byte cut off at the end.
  EXPECT_EQ(AnsiToUtf16("a\xFF" "b"), u"a?b");
  EXPECT_EQ(AnsiToUtf16("a\xD6"), u"a?");
  // Characters outside code page 936 still have GB18030 bytes and come back.
  EXPECT_EQ(AnsiToUtf16(Utf8ToAnsi("€\xF0\xA0\x80\x80")), u"€\xD840\xDC00");
}

TEST(CodePage, BookDecoding) {
  const std::string utf8 = "中a";
  struct Case {
    std::string bytes, encoding, ansi;
  };
  const Case cases[] = {
      {utf8, "auto", kZhongGbk + "a"},
      {"\xEF\xBB\xBF" + utf8, "auto", kZhongGbk + "a"},        // the mark is not text
      {"\xEF\xBB\xBF\xD6\xD0", "auto", "??"},  // marked UTF-8 wins over GBK
      {kZhongGbk + "a", "auto", kZhongGbk + "a"},              // not UTF-8: taken as it is
      {"plain", "auto", "plain"},
      {"\xEF\xBB\xBF" + utf8, "utf-8", kZhongGbk + "a"},
      {kZhongGbk, "gbk", kZhongGbk},
      {"\xA4\xA4", "big5", kZhongGbk},                         // "中" in Big5
      {std::string("\x2D\x4E\x61\x00", 4), "UTF-16LE", kZhongGbk + "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding + " " + ::testing::PrintToString(c.bytes));
    EXPECT_EQ(DecodeBookText(c.bytes, c.encoding), c.ansi);
  }
  EXPECT_TRUE(IsKnownEncoding("auto"));
  EXPECT_TRUE(IsKnownEncoding("big5"));
  EXPECT_FALSE(IsKnownEncoding("no-such-code-page"));
  EXPECT_THROW(DecodeBookText("x", "no-such-code-page"), EConvertError);
}

TEST(CodePage, Utf8Validity) {
  EXPECT_TRUE(IsValidUtf8("abc中"));
  EXPECT_FALSE(IsValidUtf8(kZhongGbk));
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));      // cut off
}

TEST(FileSystem, ReadWholeFile) {
  testing::TempDir dir;
  const std::string content("a\0b\r\n\xFF", 6);
  EXPECT_EQ(ReadWholeFile(dir.Write("book.txt", content)), content);
  const std::string missing = dir.File("missing.txt");
  EXPECT_THAT([&] { ReadWholeFile(missing); },
              ThrowsMessage<EFOpenError>(
                  StrEq("Cannot open file \"" + missing + "\". No such file or directory")));
  EXPECT_THAT([&] { ReadWholeFile(dir.Path()); },
              ThrowsMessage<EFOpenError>(
                  StrEq("Cannot open file \"" + dir.Path() + "\". Is a directory")));
}

TEST(FileSystem, FoldersOneLevelAtATime) {
  testing::TempDir dir;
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
      {folder, "File access denied"},               // exists already
      {file, "File access denied"},                 // a file of that name
      {file + "/sub", "File access denied"},        // below a file
      {dir.File("a/b"), "Invalid filename"},        // parent missing: one level only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_THAT([&] { CreateFolder(c.path); }, ThrowsMessage<EInOutError>(StrEq(c.message)));
  }
}

}  // namespace
}  // namespace leafloom

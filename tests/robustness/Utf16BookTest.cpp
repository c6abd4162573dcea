// A book saved as "Unicode" (UTF-16 with its byte-order mark) is the same book as in UTF-8 or
// GBK: the same GIF, byte for byte, however many of its bytes are 0.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "tests/support/CliRunner.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf16Bytes.h"

namespace leafloom::robustness {
namespace {

using testsupport::CliResult;
using testsupport::ReadFileText;
using testsupport::TempDir;
using testsupport::Utf16Bytes;

const testsupport::CliRunner cli(LEAFLOOM_CLI_PATH);

struct Book {
  std::string utf8;
  std::u16string utf16;
};

// Several pages of Chinese and ASCII text (every ASCII character has a 0 byte in UTF-16).
Book SeveralPages() {
  Book book;
  for (int chapter = 1; chapter <= 40; ++chapter) {
    const std::string number = std::to_string(chapter);
    book.utf8 += "第";
    book.utf8 += number;
    book.utf8 += "回 晋太元中，武陵人捕鱼为业。R&D abc\r\n";
    book.utf16 += u"第";
    for (char digit : number) book.utf16 += static_cast<char16_t>(digit);
    book.utf16 += u"回 晋太元中，武陵人捕鱼为业。R&D abc\r\n";
  }
  return book;
}

TEST(Utf16Book, SameGifAsInUtf8AndGbk) {
  TempDir shelf;
  const Book book = SeveralPages();
  std::u16string marked(1, u'\uFEFF');
  marked += book.utf16;
  std::u16string cut = marked;  // a U+0000 ends the text, as a NUL byte does in GBK
  cut += u'\0';
  cut += u"after the end\r\n";

  const std::string gbk = shelf.Write("gbk.txt", Utf8ToAnsi(book.utf8));
  const std::vector<std::string> books = {
      shelf.Write("utf8.txt", book.utf8),
      shelf.Write("le.txt", Utf16Bytes(marked, false)),
      shelf.Write("be.txt", Utf16Bytes(marked, true)),
      shelf.Write("cut.txt", Utf16Bytes(cut, false)),
  };
  const std::string named = shelf.Write("named.txt", Utf16Bytes(book.utf16, true));

  std::vector<std::string> args = {"-q", gbk};
  args.insert(args.end(), books.begin(), books.end());
  const CliResult automatic = cli.Run(args);
  ASSERT_EQ(automatic.exit, 0) << automatic.err;
  EXPECT_EQ(automatic.err, "");
  const CliResult explicitly = cli.Run({"-q", "-e", "utf-16be", named});
  ASSERT_EQ(explicitly.exit, 0) << explicitly.err;

  const std::string reference = ReadFileText(gbk + ".gif");
  ASSERT_THAT(automatic.out, testing::StartsWith(gbk + ".gif: "));
  EXPECT_GT(std::stoi(automatic.out.substr(gbk.size() + 6)), 3) << "several pages";
  for (const std::string& path : books) EXPECT_EQ(ReadFileText(path + ".gif"), reference) << path;
  EXPECT_EQ(ReadFileText(named + ".gif"), reference) << named;
}

}  // namespace
}  // namespace leafloom::robustness

// Books read and decoded in pieces: whatever the piece size, the text is DecodeBookText of the
// whole file, and a file that cannot be read fails as reading it whole did.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/BookReader.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf16Bytes.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using testsupport::Utf16Bytes;

// Sizes 1, 2, 3, 5 and 7 put the cuts between pieces at many different offsets inside multi-byte
// sequences, marks and UTF-16 or UTF-32 units; 4096 is larger than any case's bytes here, so that
// case reads the file in one piece.
constexpr std::size_t kPieceSizes[] = {1, 2, 3, 5, 7, 4096};

// Joins every piece that Next hands out until it returns false; each piece must be non-empty, so
// an empty file gives no pieces at all and the text "".
std::string ReadInPieces(const std::string& path, const std::string& encoding,
                         std::size_t pieceBytes) {
  BookReader reader(path, encoding, pieceBytes);
  std::string text;
  std::string_view piece;
  while (reader.Next(piece)) {
    EXPECT_FALSE(piece.empty());
    text += piece;
  }
  return text;
}

// Each case is read once at each piece size, and every reading must equal DecodeBookText of the
// whole file, so a sequence cut between pieces must decode exactly as it does uncut.
TEST(BookReader, PiecesOfAnySizeMakeTheWholeDecodedText) {
  const std::string han = Utf8ToAnsi("第一回 风雪");
  const std::string ext = "\x95\x32\x82\x36";  // U+20000 in GB18030's four bytes
  struct Case {
    const char* name;
    std::string bytes, encoding;
  };
  // The last three cases cover an empty file, a mark with nothing after it and a lone 0xFE byte; a
  // lone 0xFE is only half of a UTF-16 mark.
  const Case cases[] = {
      {"gbk as it is", han + "\r\n" + ext + han + ext, "auto"},
      {"gbk with bad and cut sequences", "a\x81 b\x81\x30\x81" + han + "\x81\x30", "auto"},
      {"named gb18030", ext + "x" + ext, "GB18030"},
      {"utf-8, three- and four-byte", "\xE4\xB8\xAD\xF0\xA0\x80\x80z\xE6\x96\x87", "auto"},
      {"utf-8 mark",
       "\xEF\xBB\xBF\xE4\xB8\xAD"
       "abc",
       "auto"},
      {"utf-8 mark on bad utf-8",
       "\xEF\xBB\xBF\xE4\xB8"
       "a\xFF",
       "auto"},
      {"valid utf-8 but the last byte", "\xE4\xB8\xAD\xE6\x96\x87\xE4", "auto"},
      {"named utf-8 with bad and cut sequences", "a\xE4\xB8z\xC3\xE4\xB8", "UTF-8"},
      {"utf-16le mark", Utf16Bytes(u"\uFEFF中\xD840\xDC00文\r\n", false), "auto"},
      {"utf-16be mark", Utf16Bytes(u"\uFEFF中\xD840\xDC00文\r\n", true), "auto"},
      {"utf-16 lone halves and an odd byte",
       Utf16Bytes(u"\uFEFFa\xD800"
                  u"b\xDC00",
                  false) +
           "c",
       "auto"},
      {"utf-16 NUL", Utf16Bytes(std::u16string_view(u"\uFEFFab\0cd", 6), false), "utf-16"},
      {"utf-16be named without a mark", Utf16Bytes(u"中文", true), "UTF-16BE"},
      {"utf-32 skips a whole bad unit", std::string("a\0\0\0\0\0\x11\0b\0\0\0\x00\0\x02\0", 16),
       "UTF-32LE"},
      {"empty", "", "auto"},
      {"only a mark", "\xFF\xFE", "auto"},
      {"one byte", "\xFE", "auto"},
  };
  // Every case writes its bytes under the same name in this one folder.
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("book.txt", c.bytes);
    // The reference is decoded from the bytes in memory, not from the file, so any difference lies
    // in the reader.
    const std::string whole = DecodeBookText(c.bytes, c.encoding);
    for (const std::size_t size : kPieceSizes) {
      SCOPED_TRACE(size);
      EXPECT_EQ(ReadInPieces(path, c.encoding, size), whole);
    }
  }
}

// The order of checks matters: a missing file or a directory raises EFOpenError even though the
// encoding is unknown too, and only a readable file gets as far as the EConvertError for its
// encoding.
TEST(BookReader, FailsAsReadingTheWholeFileDid) {
  testsupport::TempDir dir;
  const std::string missing = dir.File("missing.txt");
  // The file is read before the encoding is looked at.
  EXPECT_THAT([&] { BookReader(missing, "no-such-code"); },
              ThrowsMessage<EFOpenError>(
                  StrEq("Cannot open file \"" + missing + "\". No such file or directory")));
  EXPECT_THAT(
      [&] { BookReader(dir.Path(), "no-such-code"); },
      ThrowsMessage<EFOpenError>(StrEq("Cannot open file \"" + dir.Path() + "\". Is a directory")));
  const std::string book = dir.Write("book.txt", "abc");
  EXPECT_THAT([&] { BookReader(book, "no-such-code"); },
              ThrowsMessage<EConvertError>(StrEq("Unknown encoding \"no-such-code\"")));
}

TEST(BookReader, PipeIsReadOnce) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "WebAssembly has no named pipes and no thread to write one";
#endif
  // A pipe cannot be read from its start again; its book is kept from the first reading.
  testsupport::TempDir dir;
  const std::string fifo = dir.File("book.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes = "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87 pipe";
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs a thread of its
  // own; the temporary ofstream closes once it has written, which gives the reader its end of
  // file.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
  // Pieces of 2 bytes split the three-byte UTF-8 mark, so the reader must keep what it has already
  // taken from the pipe.
  const std::string text = ReadInPieces(fifo, "auto", 2);
  writer.join();
  EXPECT_EQ(text, DecodeBookText(bytes, "auto"));
}

// Every way of cutting the bytes in two, and byte by byte.
template <class Check>
void ForEachCut(const std::string& bytes, Check&& check) {
  // The cut runs from 0 to size inclusive, so the first split has an empty first piece and the
  // last split an empty second piece; empty pieces must change nothing.
  for (std::size_t at = 0; at <= bytes.size(); ++at) {
    SCOPED_TRACE(at);
    check(std::vector<std::string_view>{std::string_view(bytes).substr(0, at),
                                        std::string_view(bytes).substr(at)});
  }
  // One piece per byte; for empty bytes the vector stays empty and check sees no pieces at all.
  std::vector<std::string_view> bytewise;
  for (std::size_t at = 0; at < bytes.size(); ++at)
    bytewise.push_back(std::string_view(bytes).substr(at, 1));
  check(bytewise);
}

// A Utf8Validator fed the pieces of any split must reach the same verdict as IsValidUtf8 on the
// whole text.
TEST(Utf8Validator, PiecesJudgeAsTheWhole) {
  const std::string cases[] = {
      "plain ascii, longer than eight bytes",
      "ascii run \xE4\xB8\xAD then more ascii",
      "\xF0\xA0\x80\x80\xF4\x8F\xBF\xBF",  // four bytes, up to U+10FFFF
      "\xF4\x90\x80\x80",                  // past U+10FFFF
      "\xC0\x80",                          // overlong
      "\xED\xA0\x80",                      // a surrogate
      "abcdefgh\xE4\xB8",                  // cut at the end
      "\xE4\xB8\x41",                      // a continuation missing
      "\x80",
      "\xF8\x88\x80\x80\x80",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    ForEachCut(bytes, [&](const std::vector<std::string_view>& pieces) {
      // A fresh validator for each split, so no earlier verdict carries over.
      Utf8Validator validator;
      for (const std::string_view piece : pieces) validator.Add(piece);
      EXPECT_EQ(validator.Valid(), IsValidUtf8(bytes));
    });
  }
}

TEST(AnsiToUtf16Decoder, PiecesDecodeAsTheWholeAndTextsStayApart) {
  const std::string cases[] = {
      Utf8ToAnsi("中文，abc。") + "\x95\x32\x82\x36" + "\x81\x30\x81\x30",
      "a\x81 b\x81\x30\x81z",
      "tail cut \x95\x32\x82",
  };
  // One decoder serves every case and every split, so after Finish it must hold nothing from the
  // text before.
  AnsiToUtf16Decoder decoder;
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    ForEachCut(bytes, [&](const std::vector<std::string_view>& pieces) {
      std::u16string units;
      for (const std::string_view piece : pieces) units += decoder.Decode(piece);
      // Finish handles bytes still held back at the end, such as the cut four-byte form in the
      // last case, which must come out as the whole-text AnsiToUtf16 gives it.
      units += decoder.Finish();
      EXPECT_EQ(units, AnsiToUtf16(bytes));
    });
  }
}

}  // namespace
}  // namespace leafloom

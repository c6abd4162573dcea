// A book laid out from pieces of its text, cut anywhere, makes the pages of its whole text: the
// same texts, numbers, final page, openings and events. The whole-text layout is itself checked
// against the line-by-line functions it replaced, and heading detection against
// IsChapterHeading of the whole line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conversion/TextLayout.h"
#include "platform/BookReader.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf16Bytes.h"

namespace leafloom {
namespace {

// The window font at its design size on the default raster: eight lines a page.
const TextMetrics kDesign{6, 12, 12, 144, 176};
// One-byte pieces cut every multi-byte character and every CR LF pair; 4096 bytes take the shorter
// texts in one piece.
constexpr std::size_t kPieceSizes[] = {1, 2, 3, 7, 4096};

// One emitted page as compared: its text, number and final flag, plus whether its opening is a
// heading and the heading's title; the defaulted == compares all five.
struct Page {
  std::string Text;
  std::int64_t Number;
  bool Final;
  bool Heading;
  std::string Title;
  bool operator==(const Page&) const = default;
};

// gtest prints a failing Page through this, with the text in UTF-8 so that Chinese reads in the
// log.
void PrintTo(const Page& page, std::ostream* os) {
  *os << "page " << page.Number << (page.Final ? " (final)" : "")
      << (page.Heading ? " heading " : " ") << page.Title << ": " << AnsiToUtf8(page.Text);
}

struct Laid {
  std::vector<Page> Pages;
  // Counts the calls of the second callback given to the layout.
  std::int64_t Events = 0;
};

ChapterPageSink Collect(Laid& laid) {
  // laid is captured by reference, so it must outlive the layout that calls this sink.
  return [&laid](const std::string& text, std::int64_t number, bool final,
                 const PageOpening& opening) {
    laid.Pages.push_back({text, number, final, opening.Heading, opening.Title});
  };
}

Laid Whole(std::string_view text, const BookLayout& layout) {
  Laid laid;
  // The reference lays out the whole text in one call, with the lines a page worked out from the
  // design height, the line height and the page style.
  LayOutAndPaginate(text, kDesign, LinesPerPage(kDesign.Height, kDesign.LineHeight, layout.Page),
                    layout, Collect(laid), [&laid] { ++laid.Events; });
  return laid;
}

Laid Streamed(std::string_view text, const BookLayout& layout, std::size_t pieceBytes) {
  Laid laid;
  TextLayout book(kDesign, LinesPerPage(kDesign.Height, kDesign.LineHeight, layout.Page), layout,
                  Collect(laid), [&laid] { ++laid.Events; });
  // Feeding stops as soon as Ended reports true, and the last piece may be shorter; Finish is
  // called in every case.
  for (std::size_t at = 0; at < text.size() && !book.Ended(); at += pieceBytes)
    book.Add(text.substr(at, pieceBytes));
  book.Finish();
  return laid;
}

// The composition the book layout replaced: every source line whole, then the pages.
std::vector<Page> LineByLine(std::string_view text, PageLayout page) {
  std::vector<Page> pages;
  // With no heading detection and no event callback, these pages carry no heading and an empty
  // title, so they can only match layouts with chapters off.
  PaginateDisplayLines(
      LayOutDisplayLines(SplitLines(text), kDesign, nullptr),
      LinesPerPage(kDesign.Height, kDesign.LineHeight, page),
      [&](const std::string& t, std::int64_t n, bool final) {
        pages.push_back({t, n, final, false, ""});
      },
      nullptr, page);
  return pages;
}

std::string Ansi(const std::string& utf8) { return Utf8ToAnsi(utf8); }

std::string Repeat(const std::string& piece, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += piece;
  return s;
}

// Pieces of 1, 2 and 3 bytes split these four bytes at every possible place.
const std::string kExt = "\x95\x32\x82\x36";  // U+20000: a surrogate pair once decoded

TEST(TextLayout, PiecesCutAnywhereGiveTheWholeTextsPages) {
  struct Book {
    const char* name;
    std::string text;
  };
  // Each book aims at one cut that could go wrong: line ends split between pieces, four-byte
  // characters, a NUL, bad or truncated sequences, headings of many forms and lengths, and
  // punctuation meeting a break.
  const Book books[] = {
      {"one long line", Ansi(Repeat("天地玄黄，宇宙洪荒。abc “日月” 盈昃（辰宿）列张——", 60))},
      {"line ends of every kind",
       Ansi("甲\r\n乙\r丙\n\n丁\n\r戊\r\r\n己\r\n\r\n" + Repeat("长", 40) + "\r\n\r")},
      {"four-byte characters across the cuts",
       Repeat(kExt + Ansi("中") + "a" + kExt + kExt, 30) + "\r\n" + kExt},
      {"a NUL ends the text", Ansi(Repeat("前", 30) + "\r\n") + std::string("x\0y\r\nz", 6)},
      {"bad and cut sequences",
       "a\x81 b\x81\x30\x81z\r\n\x81\r\n" + Ansi(Repeat("字", 20)) + "\x95\x32\x82"},
      {"chapters", Ansi("序\r\n第一章 开始\r\n" + Repeat("文", 200) + "\r\n\u3000\u3000第十二回" +
                        std::string(300, ' ') + "\r\n  Chapter 12: " + Repeat("The long sea ", 40) +
                        "\r\nCHAPTER 3\r\n第二章" + Repeat("字", 37) + "\r\n第三章" +
                        Repeat("字", 38) + "\r\n" + std::string(500, ' ') + "第四节\tx\r\n尾")},
      {"closing and opening marks at the breaks",
       Ansi(Repeat("中文中文中文中文中。”）", 12) + Repeat("文字文字文字文字（《中》）", 12) +
            Repeat("abcdefghijklmnopq,.;", 12))},
      {"empty", ""},
      {"only a line end", "\r\n"},
  };
  // All four pairings of page style and line breaking, with chapters on for two of them.
  const BookLayout layouts[] = {
      {PageLayout::Standard, LineBreaking::Standard, false},
      {PageLayout::Compact, LineBreaking::Chinese, false},
      {PageLayout::Standard, LineBreaking::Chinese, true},
      {PageLayout::Compact, LineBreaking::Standard, true},
  };
  for (const Book& book : books) {
    SCOPED_TRACE(book.name);
    for (const BookLayout& layout : layouts) {
      // The layout shows as one number: chapters in the hundreds, breaking in the tens, page style
      // in the units.
      SCOPED_TRACE(static_cast<int>(layout.Breaking) * 10 + static_cast<int>(layout.Page) +
                   (layout.Chapters ? 100 : 0));
      const Laid whole = Whole(book.text, layout);
      // Even the empty text must give at least one page, and the last page must be marked final.
      ASSERT_FALSE(whole.Pages.empty());
      EXPECT_TRUE(whole.Pages.back().Final);
      // Only standard breaking without chapters is what the line-by-line functions did, so only
      // that layout is checked against them.
      if (layout.Breaking == LineBreaking::Standard && !layout.Chapters) {
        EXPECT_EQ(whole.Pages, LineByLine(book.text, layout.Page));
      }
      for (const std::size_t size : kPieceSizes) {
        SCOPED_TRACE(size);
        const Laid streamed = Streamed(book.text, layout, size);
        // Every piece size must give the same pages and the same count of events as the whole
        // text.
        EXPECT_EQ(streamed.Pages, whole.Pages);
        EXPECT_EQ(streamed.Events, whole.Events);
      }
    }
  }
}

TEST(TextLayout, HeadingsAsIsChapterHeadingSaysOfTheWholeLine) {
  // Each line between two lines that are no headings; a heading opens a page of its own.
  const std::string lines[] = {
      "第一章",
      "第12回 风雪",
      "\u3000\u3000第三卷\u3000" + std::string(200, ' '),
      std::string(300, ' ') + "第１２节 " + std::string(300, ' '),
      "第一章" + Repeat("字", 37),                                         // 40 characters
      "第一章" + Repeat("字", 38),                                         // 41
      "第一章" + Repeat("字", 30) + Repeat(" ", 7) + "x",                  // 41 with spaces inside
      "第一章" + Repeat("字", 30) + "\xF0\xA0\x80\x80" + Repeat("字", 6),  // a pair counts one
      "第一次见面",
      "第 一章",
      "第章",
      "第一",
      "Chapter 3",
      "CHAPTER 12: The Sea",
      "Chapter 7\t" + Repeat("and a long title ", 30),
      "  Chapter    9   ",
      "Chapters 3",
      "Chapter3",
      "CHAPTER12: The Sea",
      "Chapter 3rd",
      "Chapter",
      "Chapter   ",
      "ChApter 3",
      "Chapter\u30003",
      "第一章\tA tab",
  };
  const BookLayout layout{PageLayout::Standard, LineBreaking::Standard, true};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // The line sits between two plain lines, so a heading found here can only be this one.
    const std::string text = Ansi("前文\r\n" + line + "\r\n后文");
    // The expected answer is IsChapterHeading of the whole line, taken through ANSI to UTF-16 as
    // the layout sees it.
    const bool heading = IsChapterHeading(AnsiToUtf16(Ansi(line)));
    // The title is the line without the spaces around it, a tab as a space.
    std::string title = line;
    for (const std::string_view space : {std::string_view(" "), std::string_view("\u3000")}) {
      while (title.starts_with(space)) title.erase(0, space.size());
      while (title.ends_with(space)) title.erase(title.size() - space.size());
    }
    std::replace(title.begin(), title.end(), '\t', ' ');
    // One-byte pieces and the text in one piece must find the same heading.
    for (const std::size_t size : {std::size_t{1}, text.size()}) {
      SCOPED_TRACE(size);
      const Laid laid = Streamed(text, layout, size);
      std::vector<std::string> titles;
      for (const Page& page : laid.Pages)
        if (page.Heading) titles.push_back(page.Title);
      // A heading gives exactly one page with Heading set, titled as worked out above; any other
      // line gives none.
      EXPECT_EQ(titles, heading ? std::vector<std::string>{title} : std::vector<std::string>{});
    }
  }
}

TEST(TextLayout, BookFileInPiecesGivesThePagesOfTheWholeFile) {
  const std::u16string story =
      u"第一回 开始\r\n" + std::u16string(300, u'文') + u"\xD840\xDC00。”\r\n\r\n第二回\r尾";
  struct Case {
    const char* name;
    std::string bytes, encoding;
  };
  // UTF-16 in both byte orders with a byte-order mark, UTF-8 without one, and GB18030 bytes, all
  // read with "auto".
  const Case cases[] = {
      {"utf-16le with its mark", testsupport::Utf16Bytes(u"\uFEFF" + story, false), "auto"},
      {"utf-16be with its mark", testsupport::Utf16Bytes(u"\uFEFF" + story, true), "auto"},
      {"utf-8", AnsiToUtf8(Ansi("第一回\r\n") + Repeat(kExt + "ab", 100)), "auto"},
      {"gb18030", Ansi("第一回\r\n") + Repeat(kExt + "ab", 100), "auto"},
  };
  const BookLayout layout{PageLayout::Standard, LineBreaking::Chinese, true};
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("book.txt", c.bytes);
    // The reference reads and decodes the whole file at once, then lays it out in one call.
    const Laid whole = Whole(DecodeBookText(ReadWholeFile(path), c.encoding), layout);
    for (const std::size_t size : kPieceSizes) {
      SCOPED_TRACE(size);
      Laid laid;
      TextLayout book(kDesign, LinesPerPage(kDesign.Height, kDesign.LineHeight), layout,
                      Collect(laid), [&laid] { ++laid.Events; });
      // Each Next that returns true fills piece, which is added at once, before the next call.
      BookReader reader(path, c.encoding, size);
      std::string_view piece;
      while (!book.Ended() && reader.Next(piece)) book.Add(piece);
      book.Finish();
      EXPECT_EQ(laid.Pages, whole.Pages);
      EXPECT_EQ(laid.Events, whole.Events);
    }
  }
}

}  // namespace
}  // namespace leafloom

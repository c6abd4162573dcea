// Chapters in the layout: which source lines are headings, the page each heading starts, and
// how every page opens (the titles the list of contents shows).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/TextLayout.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

namespace leafloom {
namespace {

const TextMetrics kDesign{6, 12, 12, 144, 176};

std::u16string Utf16(const std::string& utf8) { return AnsiToUtf16(Utf8ToAnsi(utf8)); }

TEST(IsChapterHeading, ChineseNumeralsDigitsAndChapter) {
  const std::string forty = "第一章" + std::string(37, 'x');
  const struct {
    std::string line;
    bool heading;
  } cases[] = {
      {"第一章", true},
      {"第十二回　大闹天宫", true},
      {"第一百零八章 英雄排座次", true},
      {"第两千〇一集", true},
      {"第万卷", true},
      {"第3节", true},
      {"第12部 归途", true},
      {"第３篇", true},   // full-width digit
      {"第1二章", true},  // digits and numerals may mix
      {"   第五章", true},
      {"　　第五章　", true},         // U+3000 around it
      {forty, true},                  // forty characters
      {forty + "x", false},           // forty-one
      {"　　" + forty + "  ", true},  // the spaces around it do not count
      {"第一章" + std::string(36, 'x') + "\xF0\xA0\x80\x80", true},  // a pair is one character
      {"第一次见面", false},                                         // no unit after the numerals
      {"第章", false},                                               // no numeral
      {"第一", false},
      {"第一 章", false},
      {"他读完了第一章", false},
      {"\t第一章", false},  // a tab is no leading space
      {"Chapter 1", true},
      {"CHAPTER 12: The Sea", true},
      {"  Chapter  7", true},
      {"Chapter 3. Loomings", true},
      {"Chapter 9 " + std::string(60, 'x'), true},  // no length limit for this form
      {"Chapter", false},
      {"Chapter one", false},
      {"Chapter IV", false},
      {"Chapter3", false},
      {"Chapter 3rd", false},
      {"Chapters 3", false},
      {"chapter 3", false},
      {"ChapterX 3", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IsChapterHeading(Utf16(c.line)), c.heading);
  }
}

struct Page {
  std::string text;  // UTF-8
  std::int64_t number;
  bool final;
  PageOpening opening;
};

std::vector<Page> Pages(const std::string& utf8Book, std::int32_t perPage, const BookLayout& layout,
                        const TextMetrics& metrics = kDesign) {
  std::vector<Page> pages;
  LayOutAndPaginate(
      Utf8ToAnsi(utf8Book), metrics, perPage, layout,
      [&](const std::string& text, std::int64_t n, bool final, const PageOpening& opening) {
        pages.push_back({AnsiToUtf8(text), n, final, opening});
      },
      nullptr);
  return pages;
}

const std::string kTop = "\r\n\r\n\r\n";
const BookLayout kChapters{PageLayout::Standard, LineBreaking::Standard, true};

TEST(Chapters, HeadingsStartPagesThatHoldLines) {
  // Four lines a page. 序言 is cut off by the first heading; the first chapter fills a page and
  // goes on for two lines before the second heading; "Chapter 3" starts the last page.
  const std::string book =
      "序言\r\n第一章 起\r\n甲\r\n乙\r\n丙\r\n丁\r\n戊\r\n第二章 承\r\n己\r\nChapter 3\r\n庚\r\n";
  const std::vector<Page> pages = Pages(book, 4, kChapters);
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_EQ(pages[0].text, kTop + "  序言\r\n  第1页");
  EXPECT_EQ(pages[1].text, kTop + "  第一章 起\r\n  甲\r\n  乙\r\n  丙\r\n  第2页");
  EXPECT_EQ(pages[2].text, kTop + "  丁\r\n  戊\r\n  第3页");
  EXPECT_EQ(pages[3].text, kTop + "  第二章 承\r\n  己\r\n  第4页");
  // The last page leaves room as it always does: two of its four rows are free.
  EXPECT_TRUE(pages[4].text.starts_with("\r\n\r\n  Chapter 3\r\n  庚\r\n\r\n  第5页 （全文完）"))
      << pages[4].text;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].number, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(pages[i].final, i + 1 == pages.size());
  }

  const struct {
    bool heading;
    std::string title;
  } openings[] = {{false, "序言"},
                  {true, "第一章 起"},
                  {false, "丁"},
                  {true, "第二章 承"},
                  {true, "Chapter 3"}};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[i].opening.Heading, openings[i].heading);
    EXPECT_EQ(pages[i].opening.Title, openings[i].title);
  }

  // Without chapters the same book fills its pages, and no page says how it opens.
  const std::vector<Page> plain = Pages(book, 4, BookLayout{});
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0].text, kTop + "  序言\r\n  第一章 起\r\n  甲\r\n  乙\r\n  第1页");
  for (const Page& page : plain) {
    EXPECT_FALSE(page.opening.Heading);
    EXPECT_EQ(page.opening.Title, "");
  }
}

TEST(Chapters, NoEmptyPageIsEverMade) {
  // Two lines a page: a heading first in the book, one right after a full page, and two
  // headings in a row.
  const std::vector<Page> pages =
      Pages("第一章\r\n甲\r\n第二章\r\n第三章\r\n乙\r\n丙\r\n", 2, kChapters);
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0].text, kTop + "  第一章\r\n  甲\r\n  第1页");
  EXPECT_EQ(pages[1].text, kTop + "  第二章\r\n  第2页");
  EXPECT_EQ(pages[2].text, kTop + "  第三章\r\n  乙\r\n  第3页");
  EXPECT_TRUE(pages[3].text.starts_with("\r\n  丙\r\n\r\n  第4页 （全文完）")) << pages[3].text;
  const char* titles[] = {"第一章", "第二章", "第三章", "丙"};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].opening.Heading, i < 3) << i;
    EXPECT_EQ(pages[i].opening.Title, titles[i]) << i;
  }
}

TEST(Chapters, CompactLayoutAndWrappedHeadings) {
  // A heading wider than a line wraps and stays one heading; the cut page has the compact
  // layout's single empty line on top.
  const std::string heading = "第十一章　" + std::string(30, 'a');
  const std::vector<Page> pages =
      Pages("甲\r\n" + heading + "\r\n乙\r\n", 8,
            BookLayout{PageLayout::Compact, LineBreaking::Standard, true});
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].text, "\r\n  甲\r\n  第1页");
  // 第十一章　 is 60 pixels wide; nine a's take it to 114 > 108, nineteen more to 114 again.
  EXPECT_TRUE(pages[1].text.starts_with("\r\n  第十一章　" + std::string(9, 'a') + "\r\n  " +
                                        std::string(19, 'a') +
                                        "\r\n  aa\r\n  乙\r\n  第2页 （全文完）"))
      << pages[1].text;
  EXPECT_EQ(pages[1].opening.Title, heading);
}

TEST(Chapters, TitlesOfPagesWithoutHeading) {
  // The first display line that holds more than spaces, without them, cut to 20 characters;
  // a tab becomes a space so that it cannot split a line of the contents.
  const TextMetrics wide{6, 12, 12, 600, 176};
  const std::vector<Page> pages =
      Pages("\r\n　　 \r\n　　abc\tdefghijklmnopqrstuvwxyz\r\n第一章\r\n\r\n", 8, kChapters, wide);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages[0].opening.Heading);
  EXPECT_EQ(pages[0].opening.Title, "abc defghijklmnopqrs");
  EXPECT_TRUE(pages[1].opening.Heading);
  // A character outside the BMP is one of the twenty.
  const std::string ext = "\xF0\xA0\x80\x80";
  const std::vector<Page> pairs =
      Pages("\u3000" + std::string(17, 'x') + ext + ext + ext + "yz\r\n", 8, kChapters, wide);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].opening.Title, std::string(17, 'x') + ext + ext + ext);
  // A page of empty lines has no title.
  const std::vector<Page> blank = Pages("\r\n\r\n", 8, kChapters);
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank[0].opening.Title, "");
}

TEST(Chapters, BookWithoutHeadingsPaginatesAsBefore) {
  const std::string book = DecodeBookText(ReadWholeFile(LEAFLOOM_SAMPLE_BOOK), "auto");
  struct Plain {
    std::string text;
    std::int64_t number;
    bool final;
  };
  std::vector<Plain> before;
  LayOutAndPaginate(
      book, kDesign, 7,
      [&](const std::string& text, std::int64_t n, bool final) {
        before.push_back({text, n, final});
      },
      nullptr);
  std::vector<Plain> after;
  std::vector<std::string> titles;
  LayOutAndPaginate(
      book, kDesign, 7, kChapters,
      [&](const std::string& text, std::int64_t n, bool final, const PageOpening& opening) {
        after.push_back({text, n, final});
        EXPECT_FALSE(opening.Heading);
        titles.push_back(opening.Title);
      },
      nullptr);
  ASSERT_EQ(after.size(), before.size());
  ASSERT_GT(before.size(), 30u);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].text, before[i].text);
    EXPECT_EQ(after[i].number, before[i].number);
    EXPECT_EQ(after[i].final, before[i].final);
  }
  EXPECT_EQ(titles[0], "古文选读");
}

}  // namespace
}  // namespace leafloom

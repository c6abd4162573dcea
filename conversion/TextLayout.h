#pragma once
// The text side of a book: source lines, display lines wrapped to the page width and indented,
// and the page texts with their page-number lines. Texts are ANSI (GB18030) byte strings.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace leafloom {

/// Lets the front end handle pending events; called per character, so keep it cheap.
using PendingEventsHook = std::function<void()>;

/// How much of a page the margins take.
enum class PageLayout : std::uint8_t {
  Standard,  ///< three empty lines on top of every page
  Compact,   ///< one empty line on top, for small screens
};

/// Where display lines may break.
enum class LineBreaking : std::uint8_t {
  Standard,  ///< after the character that takes the line past its threshold, whatever it is
  Chinese,   ///< never before a closing mark that fits the line, never after an opening mark
};

/// What a book's layout needs besides the metrics.
struct BookLayout {
  PageLayout Page = PageLayout::Standard;
  LineBreaking Breaking = LineBreaking::Standard;
  /// A chapter heading starts a new page, and every page tells how it opens (PageOpening).
  bool Chapters = false;
};

/// The measurements of the page raster's font and the raster's size, in pixels.
struct TextMetrics {
  std::int32_t NarrowWidth = 0;  ///< width of "a"
  std::int32_t WideWidth = 0;    ///< width of "中"
  std::int32_t LineHeight = 0;   ///< height of "国"
  std::int32_t Width = 0;        ///< W
  std::int32_t Height = 0;       ///< H
};

/// Lines end at CR LF, a lone CR or a lone LF; a NUL byte ends the text; a break at the very end
/// gives no empty last line.
std::vector<std::string> SplitLines(std::string_view text);

/// The line with CR LF inserted after every character that takes the running width past
/// availableWidth - 2 * wideWidth. A surrogate pair is one character and is never split.
/// Chinese breaking moves two of those breaks: an opening mark that would end a display line it
/// does not start begins the next one instead, and the closing marks right after the character
/// stay on its line while the line stays within availableWidth.
std::string WrapLineToWidth(std::u16string_view line, std::int32_t narrowWidth,
                            std::int32_t wideWidth, std::int32_t availableWidth,
                            const PendingEventsHook& processEvents,
                            LineBreaking breaking = LineBreaking::Standard);

/// Closing marks: ，。、；：？！）》」』】〕〉”’…—～·％ and , . ; : ? ! ) ] } %.
bool IsClosingMark(char16_t unit);
/// Opening marks: （《「『【〔〈“‘ and ( [ {.
bool IsOpeningMark(char16_t unit);

/// A chapter heading: after leading spaces (ASCII or U+3000), either 第, one or more digits
/// (ASCII or full-width) or Chinese numerals (零〇一二三四五六七八九十百千万两), then one of
/// 章回节卷集部篇, in a line of at most 40 characters not counting the spaces around it; or
/// "Chapter" or "CHAPTER", one or more spaces and ASCII digits, followed by the end of the line
/// or by something other than a letter or digit.
bool IsChapterHeading(std::u16string_view line);

/// Wraps every source line to W - 2 * NarrowWidth and indents each display line by two spaces.
std::vector<std::string> LayOutDisplayLines(const std::vector<std::string>& sourceLines,
                                            const TextMetrics& metrics,
                                            const PendingEventsHook& processEvents,
                                            LineBreaking breaking = LineBreaking::Standard);

/// (H div LineHeight) - 6, or - 2 in the compact layout: the display lines of a full page.
std::int32_t LinesPerPage(std::int32_t height, std::int32_t lineHeight,
                          PageLayout layout = PageLayout::Standard);

/// Receives each page text as soon as it is complete; `final` marks the book's last page.
using PageSink =
    std::function<void(const std::string& pageText, std::int64_t pageNumber, bool final)>;

/// Groups display lines into full pages of linesPerPage lines, handing each to the sink at once,
/// and ends with exactly one final page holding the rest.
void PaginateDisplayLines(const std::vector<std::string>& displayLines, std::int32_t linesPerPage,
                          const PageSink& emitPage, const PendingEventsHook& processEvents,
                          PageLayout layout = PageLayout::Standard);

/// LayOutDisplayLines of SplitLines(text) followed by PaginateDisplayLines: the same pages in the
/// same order, each handed on as soon as it is complete (TextLayout over the whole text).
void LayOutAndPaginate(std::string_view text, const TextMetrics& metrics, std::int32_t linesPerPage,
                       const PageSink& emitPage, const PendingEventsHook& processEvents,
                       PageLayout layout = PageLayout::Standard);

/// How a page opens, for files cut at chapters and their list of contents.
struct PageOpening {
  /// The page starts with a chapter heading.
  bool Heading = false;
  /// UTF-8: the heading without the spaces around it, or else the first display line of the
  /// page that holds more than spaces, without them, cut to kOpeningWords characters; empty
  /// for a page of empty lines.
  std::string Title;
};
inline constexpr std::size_t kOpeningWords = 20;

/// Receives each page with how it opens (filled only when the layout has chapters on).
using ChapterPageSink = std::function<void(const std::string& pageText, std::int64_t pageNumber,
                                           bool final, const PageOpening& opening)>;

/// LayOutAndPaginate with the line breaking and chapters of `layout`. With chapters on, a
/// source line that is a chapter heading first ends the page before it when that page holds
/// a line: the page is emitted as a full page with its number, and no empty page is ever made.
void LayOutAndPaginate(std::string_view text, const TextMetrics& metrics, std::int32_t linesPerPage,
                       const BookLayout& layout, const ChapterPageSink& emitPage,
                       const PendingEventsHook& processEvents);

/// The layout of one book whose ANSI text comes in pieces of any size, cut anywhere (inside a
/// line, a CR LF or a character): the pages, numbers, openings and events of LayOutAndPaginate
/// of the whole text, each page handed on as soon as it is complete. It holds one page, one
/// display line and a few bytes of a cut character, whatever the length of the book or of a
/// line; with chapters on, also a source line while it may still be a heading (a "Chapter 3"
/// heading whole, since its whole line is its title). Every book is laid out here.
class TextLayout {
 public:
  TextLayout(const TextMetrics& metrics, std::int32_t linesPerPage, const BookLayout& layout,
             ChapterPageSink emitPage, PendingEventsHook processEvents);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  /// The next piece of the text.
  void Add(std::string_view text);
  /// True once a 0 byte has ended the text: what follows is not read.
  bool Ended() const;
  /// Ends the text and emits the final page.
  void Finish();

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

/// `emptyLines` empty lines (three in the standard layout), the page's lines (each ending in
/// CR LF), then "  第" n "页".
std::string ComposePageText(std::string_view buffer, std::int64_t pageNumber,
                            std::int32_t emptyLines = 3);

/// What stands around the lines of a book's last page.
struct FinalPageShape {
  std::int32_t EmptyLines = 2;   ///< on top: two unless the page is nearly full
  bool GapBeforeEnd = true;      ///< an empty line between the text and the end marker
  std::int32_t CreditLines = 4;  ///< how many of the credit lines follow
};
/// The empty lines, the lines, the end marker "  第" n "页 （全文完）" and the credit lines.
std::string ComposeFinalPageText(std::string_view buffer, std::int64_t pageNumber,
                                 const FinalPageShape& shape = {});

/// The four closing lines of every book, each starting with two spaces.
const std::array<std::string, 4>& CreditLines();

}  // namespace leafloom

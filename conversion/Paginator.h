#pragma once
// Pages: display lines grouped into pages with their page-number lines, the last page with its
// end marker and credit lines, and how each page opens.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/BookLayout.h"

namespace leafloom {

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

namespace detail {

/// Collects display lines into pages and hands each page on as soon as it is full; with
/// `chapters` it also notes how each page opens.
class Paginator {
 public:
  Paginator(std::int32_t linesPerPage, PageLayout layout, const ChapterPageSink& emitPage,
            const PendingEventsHook& processEvents, bool chapters);

  void AddLine(std::string_view line);
  /// The heading's lines come next and open a page: a page that holds lines ends first.
  void StartChapter(std::string title);
  /// Emits the final page.
  void Finish();

 private:
  void EndFullPage();
  void Emit(const std::string& text, bool final);
  FinalPageShape FinalShape() const;

  const std::int32_t linesPerPage_;
  const PageLayout layout_;
  const ChapterPageSink& emitPage_;
  const PendingEventsHook& processEvents_;
  const bool chapters_;
  std::int32_t counter_ = 0;
  std::int64_t pageNumber_ = 0;
  std::string page_;
  PageOpening opening_;
};

}  // namespace detail

}  // namespace leafloom

#pragma once
// The text side of a book: source lines, display lines wrapped to the page width and indented,
// and the page texts with their page-number lines. Texts are ANSI (GB18030) byte strings.
// Every book goes through TextLayout; the parts it is made of have headers of their own:
// LineCutter (source lines), LineWrapper (the two breaking rules), ChapterHeadings, HeldLine
// (a line that may be a heading) and Paginator (pages, page texts, credits).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/BookLayout.h"
#include "conversion/ChapterHeadings.h"
#include "conversion/LineCutter.h"
#include "conversion/LineWrapper.h"
#include "conversion/Paginator.h"

namespace leafloom {

/// Wraps every source line to W - 2 * NarrowWidth and indents each display line by two spaces.
std::vector<std::string> LayOutDisplayLines(const std::vector<std::string>& sourceLines,
                                            const TextMetrics& metrics,
                                            const PendingEventsHook& processEvents,
                                            LineBreaking breaking = LineBreaking::Standard);

/// LayOutDisplayLines of SplitLines(text) followed by PaginateDisplayLines: the same pages in the
/// same order, each handed on as soon as it is complete (TextLayout over the whole text).
void LayOutAndPaginate(std::string_view text, const TextMetrics& metrics, std::int32_t linesPerPage,
                       const PageSink& emitPage, const PendingEventsHook& processEvents,
                       PageLayout layout = PageLayout::Standard);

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

}  // namespace leafloom

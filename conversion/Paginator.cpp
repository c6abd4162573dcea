/*
 * Collects display lines into page texts and hands each page to a sink as soon as it is complete.
 * Paginator keeps the current page's lines in page_ and counts them in counter_. Reaching
 * linesPerPage_ ends a full page, and StartChapter ends a page early. Finish always emits one last
 * page, even an empty one, shaped by the room its lines leave. Each emit carries the opening noted
 * since the last one and then clears it.
 */
#include "conversion/Paginator.h"

#include <algorithm>
#include <utility>

#include "conversion/ChapterHeadings.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"

namespace leafloom {

namespace {

// Our texts are written in UTF-8 here and turned into ANSI bytes once.
struct PageWords {
  std::string PagePrefix = Utf8ToAnsi("  第");
  std::string PageSuffix = Utf8ToAnsi("页");
  std::string FinalSuffix = Utf8ToAnsi("页 （全文完）");
};

// A function-local static, so the conversion runs once, on first use, and every page shares these
// strings.
const PageWords& Words() {
  static const PageWords words;
  return words;
}

}  // namespace

namespace detail {

Paginator::Paginator(std::int32_t linesPerPage, PageLayout layout, const ChapterPageSink& emitPage,
                     const PendingEventsHook& processEvents, bool chapters)
    : linesPerPage_(linesPerPage),
      layout_(layout),
      emitPage_(emitPage),
      processEvents_(processEvents),
      chapters_(chapters) {}

void Paginator::AddLine(std::string_view line) {
  ++counter_;
  Notify(processEvents_);
  // Only the first line that yields a title is kept. While Title stays empty each later line is
  // tried, and a heading's title is never replaced.
  if (chapters_ && !opening_.Heading && opening_.Title.empty())
    opening_.Title = TitleOf(AnsiToUtf16(line), kOpeningWords);
  page_ += line;
  page_ += kCrLf;
  // With linesPerPage_ of zero or less the count, already 1 here, never matches, so every line
  // waits for the final page.
  if (counter_ == linesPerPage_) EndFullPage();
}

void Paginator::StartChapter(std::string title) {
  // The page must end before opening_ is set, because Emit clears opening_; this way the heading
  // marks the page its own lines open. A page without lines is not ended, so no empty page
  // appears.
  if (counter_ > 0) EndFullPage();
  opening_.Heading = true;
  opening_.Title = std::move(title);
}

void Paginator::Finish() {
  ++pageNumber_;
  Emit(ComposeFinalPageText(page_, pageNumber_, FinalShape()), true);
}

void Paginator::EndFullPage() {
  counter_ = 0;
  ++pageNumber_;
  Emit(ComposePageText(page_, pageNumber_, layout_ == PageLayout::Compact ? 1 : 3), false);
  page_.clear();
}

void Paginator::Emit(const std::string& text, bool final) {
  emitPage_(text, pageNumber_, final, opening_);
  // Reset after each page so the next one opens without a heading and takes its title from its own
  // lines.
  opening_ = PageOpening{};
}

FinalPageShape Paginator::FinalShape() const {
  // Full pages leave six rows (standard) or two (compact) besides their lines; the last page
  // fits its closing lines into what its own lines leave, whole.
  const std::int64_t spare = std::int64_t{linesPerPage_} - counter_;
  FinalPageShape shape;
  if (layout_ == PageLayout::Standard) {
    shape.EmptyLines = static_cast<std::int32_t>(std::clamp<std::int64_t>(spare, 0, 2));
  } else {
    shape.EmptyLines = 1;
    shape.GapBeforeEnd = false;
    shape.CreditLines = static_cast<std::int32_t>(std::clamp<std::int64_t>(spare, 0, 4));
  }
  return shape;
}

}  // namespace detail

std::int32_t LinesPerPage(std::int32_t height, std::int32_t lineHeight, PageLayout layout) {
  if (lineHeight == 0) throw Exception("Division by zero");
  const std::int64_t margins = layout == PageLayout::Compact ? 2 : 6;
  // Done in 64 bits so that INT32_MIN divided by -1 cannot overflow. Example: height 600, line
  // height 20, standard: 600 / 20 - 6 = 24.
  return static_cast<std::int32_t>(std::int64_t{height} / lineHeight - margins);
}

void PaginateDisplayLines(const std::vector<std::string>& displayLines, std::int32_t linesPerPage,
                          const PageSink& emitPage, const PendingEventsHook& processEvents,
                          PageLayout layout) {
  // Adapts the plain sink. The Paginator keeps only a reference to this, so it must outlive
  // paginator.
  const ChapterPageSink pages = [&emitPage](const std::string& text, std::int64_t number,
                                            bool final,
                                            const PageOpening&) { emitPage(text, number, final); };
  detail::Paginator paginator(linesPerPage, layout, pages, processEvents, false);
  for (const std::string& line : displayLines) paginator.AddLine(line);
  // Runs even when there are no lines, so exactly one final page is always emitted.
  paginator.Finish();
}

std::string ComposePageText(std::string_view buffer, std::int64_t pageNumber,
                            std::int32_t emptyLines) {
  std::string text;
  for (std::int32_t i = 0; i < emptyLines; ++i) text += detail::kCrLf;
  text += buffer;
  text += Words().PagePrefix;
  text += std::to_string(pageNumber);
  text += Words().PageSuffix;
  return text;
}

std::string ComposeFinalPageText(std::string_view buffer, std::int64_t pageNumber,
                                 const FinalPageShape& shape) {
  std::string text;
  for (std::int32_t i = 0; i < shape.EmptyLines; ++i) text += detail::kCrLf;
  text += buffer;
  if (shape.GapBeforeEnd) text += detail::kCrLf;
  text += Words().PagePrefix;
  text += std::to_string(pageNumber);
  text += Words().FinalSuffix;
  // Also bounded by the array, so a shape asking for more than four gets all four.
  for (std::int32_t i = 0;
       i < shape.CreditLines && i < static_cast<std::int32_t>(CreditLines().size()); ++i) {
    text += detail::kCrLf;
    text += CreditLines()[static_cast<std::size_t>(i)];
  }
  return text;
}

const std::array<std::string, 4>& CreditLines() {
  static const std::array<std::string, 4> lines = {
      Utf8ToAnsi("  叶知秋 设计制作"),
      Utf8ToAnsi("  青溪市"),
      Utf8ToAnsi("  桂花巷12号"),
      Utf8ToAnsi("  邮编 999017"),
  };
  return lines;
}

}  // namespace leafloom

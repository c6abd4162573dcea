#include "conversion/TextLayout.h"

#include <algorithm>

#include "platform/CodePage.h"
#include "platform/Errors.h"

namespace leafloom {

namespace {

constexpr std::string_view kCrLf = "\r\n";

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void Notify(const PendingEventsHook& processEvents) {
  if (processEvents) processEvents();
}

// Our texts are written in UTF-8 here and turned into ANSI bytes once.
struct PageWords {
  std::string PagePrefix = Utf8ToAnsi("  第");
  std::string PageSuffix = Utf8ToAnsi("页");
  std::string FinalSuffix = Utf8ToAnsi("页 （全文完）");
};

const PageWords& Words() {
  static const PageWords words;
  return words;
}

// Calls take(line) for every line of the text as SplitLines cuts it.
template <class Take>
void ForEachLine(std::string_view text, Take&& take) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] != '\0') {
    const std::size_t start = i;
    while (i < n && text[i] != '\r' && text[i] != '\n' && text[i] != '\0') ++i;
    take(text.substr(start, i - start));
    if (i < n && text[i] == '\r') ++i;
    if (i < n && text[i] == '\n') ++i;
  }
}

bool IsLineSpace(char32_t c) { return c == U' ' || c == U'\u3000'; }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// An ANSI line as a title: UTF-8, without the spaces around it, at most `most` characters.
std::string TitleOf(std::string_view ansi, std::size_t most) {
  const std::u32string text = AnsiToUtf32(ansi);
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsLineSpace(text[begin])) ++begin;
  while (end > begin && IsLineSpace(text[end - 1])) --end;
  end = std::min(end, begin + most);
  std::string title;
  // A tab would split a line of the list of contents into one more column.
  for (std::size_t i = begin; i < end; ++i) AppendUtf8(title, text[i] == U'\t' ? U' ' : text[i]);
  return title;
}

// Collects display lines into pages and hands each page on as soon as it is full.
class Paginator {
 public:
  Paginator(std::int32_t linesPerPage, PageLayout layout, const PageSink& emitPage,
            const PendingEventsHook& processEvents)
      : linesPerPage_(linesPerPage),
        layout_(layout),
        emitPage_(&emitPage),
        processEvents_(processEvents) {}
  // Tells each page how it opens; with `chapters` also notes the first words of the pages.
  Paginator(std::int32_t linesPerPage, PageLayout layout, const ChapterPageSink& emitPage,
            const PendingEventsHook& processEvents, bool chapters)
      : linesPerPage_(linesPerPage),
        layout_(layout),
        emitChapterPage_(&emitPage),
        processEvents_(processEvents),
        chapters_(chapters) {}

  void AddLine(std::string_view line) {
    ++counter_;
    Notify(processEvents_);
    if (chapters_ && !opening_.Heading && opening_.Title.empty())
      opening_.Title = TitleOf(line, kOpeningWords);
    page_ += line;
    page_ += kCrLf;
    if (counter_ == linesPerPage_) EndFullPage();
  }
  // The heading's lines come next and open a page: a page that holds lines ends first.
  void StartChapter(std::string title) {
    if (counter_ > 0) EndFullPage();
    opening_.Heading = true;
    opening_.Title = std::move(title);
  }
  void Finish() {
    ++pageNumber_;
    Emit(ComposeFinalPageText(page_, pageNumber_, FinalShape()), true);
  }

 private:
  void EndFullPage() {
    counter_ = 0;
    ++pageNumber_;
    Emit(ComposePageText(page_, pageNumber_, layout_ == PageLayout::Compact ? 1 : 3), false);
    page_.clear();
  }
  void Emit(const std::string& text, bool final) {
    if (emitPage_ != nullptr) {
      (*emitPage_)(text, pageNumber_, final);
      return;
    }
    (*emitChapterPage_)(text, pageNumber_, final, opening_);
    opening_ = PageOpening{};
  }

  FinalPageShape FinalShape() const {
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

  const std::int32_t linesPerPage_;
  const PageLayout layout_;
  const PageSink* emitPage_ = nullptr;
  const ChapterPageSink* emitChapterPage_ = nullptr;
  const PendingEventsHook& processEvents_;
  const bool chapters_ = false;
  std::int32_t counter_ = 0;
  std::int64_t pageNumber_ = 0;
  std::string page_;
  PageOpening opening_;
};

std::int32_t AvailableWidth(const TextMetrics& metrics) {
  return static_cast<std::int32_t>(std::int64_t{metrics.Width} -
                                   2 * std::int64_t{metrics.NarrowWidth});
}

// Turns one source line into its display lines: wrapped to the page, each indented by two
// spaces. Every layout of the book goes through here, one source line at a time.
class DisplayLineMaker {
 public:
  DisplayLineMaker(const TextMetrics& metrics, const PendingEventsHook& processEvents,
                   LineBreaking breaking = LineBreaking::Standard)
      : metrics_(metrics),
        available_(AvailableWidth(metrics)),
        processEvents_(processEvents),
        breaking_(breaking) {}

  /// The source line in UTF-16, kept until the next call.
  const std::u16string& Decode(std::string_view source) {
    decoded_ = AnsiToUtf16(source);
    Notify(processEvents_);
    return decoded_;
  }

  template <class Take>
  void ForEachDisplayLine(std::string_view source, Take&& take) {
    ForEachDecodedDisplayLine(Decode(source), take);
  }

  template <class Take>
  void ForEachDecodedDisplayLine(std::u16string_view decoded, Take&& take) {
    // Every wrapped source line ends in CR LF, so cutting it alone cuts it as the whole book's
    // text would be cut.
    wrapped_ = WrapLineToWidth(decoded, metrics_.NarrowWidth, metrics_.WideWidth, available_,
                               processEvents_, breaking_);
    wrapped_ += kCrLf;
    ForEachLine(wrapped_, [&](std::string_view line) {
      indented_.assign("  ");
      indented_ += line;
      Notify(processEvents_);
      take(std::string_view(indented_));
    });
  }

 private:
  const TextMetrics& metrics_;
  const std::int32_t available_;
  const PendingEventsHook& processEvents_;
  const LineBreaking breaking_;
  std::u16string decoded_;
  std::string wrapped_;
  std::string indented_;
};

bool IsLineSpaceUnit(char16_t unit) { return unit == u' ' || unit == u'\u3000'; }
bool IsAsciiDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }
bool IsAsciiLetter(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

bool IsHeadingNumeral(char16_t unit) {
  return IsAsciiDigit(unit) || (unit >= u'０' && unit <= u'９') ||
         std::u16string_view(u"零〇一二三四五六七八九十百千万两").find(unit) !=
             std::u16string_view::npos;
}

bool IsHeadingUnit(char16_t unit) {
  return std::u16string_view(u"章回节卷集部篇").find(unit) != std::u16string_view::npos;
}

std::size_t CharacterCount(std::u16string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
    ++count;
  }
  return count;
}

// Chinese breaking: the breaks of WrapLineToWidth, where a break due after an opening mark
// comes before it instead, and one due after any other character comes after the closing marks
// that follow it and still fit the line.
std::string WrapLineChinese(std::u16string_view line, std::int32_t narrowWidth,
                            std::int32_t wideWidth, std::int32_t availableWidth,
                            const PendingEventsHook& processEvents) {
  const std::int64_t available = availableWidth;
  const std::int64_t threshold = available - 2 * std::int64_t{wideWidth};
  const auto width = [&](char16_t unit) -> std::int64_t {
    return unit >= 0x100 ? wideWidth : narrowWidth;
  };
  std::int64_t running = 0;
  bool lineHoldsText = false;  // the indent is no character of the text
  std::string out;
  out.reserve(line.size() * 2 + 8);
  std::size_t i = 0;
  while (i < line.size()) {
    const char16_t unit = line[i];
    bool breakDue = false;
    if (IsHighSurrogate(unit) && i + 1 < line.size() && IsLowSurrogate(line[i + 1])) {
      out += Utf16PairToAnsi(unit, line[i + 1]);
      // Counted half by half, as the standard breaking counts it.
      std::int64_t halves = running;
      for (int half = 0; half < 2; ++half) {
        Notify(processEvents);
        halves += wideWidth;
        if (halves > threshold) {
          breakDue = true;
          halves = 0;
        }
      }
      running += 2 * std::int64_t{wideWidth};
      i += 2;
    } else {
      Notify(processEvents);
      if (running + width(unit) > threshold && lineHoldsText && IsOpeningMark(unit)) {
        // The mark would close a line while it opens what follows: it starts the next line.
        out += kCrLf;
        running = 0;
      }
      AppendUtf16UnitAsAnsi(out, unit);
      running += width(unit);
      breakDue = running > threshold;
      ++i;
    }
    lineHoldsText = true;
    if (!breakDue) continue;
    // Marks that close what came before hang in the margin the threshold leaves, as long as
    // they fit; the first that does not starts the next line and counts there.
    while (i < line.size() && IsClosingMark(line[i]) && running + width(line[i]) <= available) {
      Notify(processEvents);
      AppendUtf16UnitAsAnsi(out, line[i]);
      running += width(line[i]);
      ++i;
    }
    out += kCrLf;
    running = 0;
    lineHoldsText = false;
  }
  return out;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::string WrapLineToWidth(std::u16string_view line, std::int32_t narrowWidth,
                            std::int32_t wideWidth, std::int32_t availableWidth,
                            const PendingEventsHook& processEvents, LineBreaking breaking) {
  if (breaking == LineBreaking::Chinese)
    return WrapLineChinese(line, narrowWidth, wideWidth, availableWidth, processEvents);
  // 64-bit sums: a huge raster width must not wrap the running width around.
  const std::int64_t threshold = std::int64_t{availableWidth} - 2 * std::int64_t{wideWidth};
  std::int64_t running = 0;
  std::string out;
  out.reserve(line.size() * 2 + 8);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t unit = line[i];
    if (IsHighSurrogate(unit) && i + 1 < line.size() && IsLowSurrogate(line[i + 1])) {
      // One character in two code units: converted together so that it survives, each unit
      // counted in the width, and a break due after the first half moved after the second.
      out += Utf16PairToAnsi(unit, line[i + 1]);
      bool breakDue = false;
      for (int half = 0; half < 2; ++half) {
        Notify(processEvents);
        running += wideWidth;  // both halves are >= 0x100
        if (running > threshold) {
          breakDue = true;
          running = 0;
        }
      }
      if (breakDue) {
        out += kCrLf;
        running = 0;
      }
      ++i;
      continue;
    }
    AppendUtf16UnitAsAnsi(out, unit);
    Notify(processEvents);
    running += unit >= 0x100 ? wideWidth : narrowWidth;
    if (running > threshold) {
      out += kCrLf;
      running = 0;
    }
  }
  return out;
}

bool IsClosingMark(char16_t unit) {
  return std::u16string_view(u"，。、；：？！）》」』】〕〉”’…—～·％,.;:?!)]}%").find(unit) !=
         std::u16string_view::npos;
}

bool IsOpeningMark(char16_t unit) {
  return std::u16string_view(u"（《「『【〔〈“‘([{").find(unit) != std::u16string_view::npos;
}

bool IsChapterHeading(std::u16string_view line) {
  std::size_t begin = 0;
  std::size_t end = line.size();
  while (begin < end && IsLineSpaceUnit(line[begin])) ++begin;
  while (end > begin && IsLineSpaceUnit(line[end - 1])) --end;
  const std::u16string_view text = line.substr(begin, end - begin);
  if (text.starts_with(u'第')) {
    std::size_t i = 1;
    while (i < text.size() && IsHeadingNumeral(text[i])) ++i;
    // A running title such as "第一次见面" is no heading: the numerals must end in a unit.
    constexpr std::size_t kMostHeadingCharacters = 40;
    return i > 1 && i < text.size() && IsHeadingUnit(text[i]) &&
           CharacterCount(text) <= kMostHeadingCharacters;
  }
  if (!text.starts_with(u"Chapter") && !text.starts_with(u"CHAPTER")) return false;
  std::size_t i = 7;
  while (i < text.size() && text[i] == u' ') ++i;
  const std::size_t digits = i;
  while (i < text.size() && IsAsciiDigit(text[i])) ++i;
  // "Chapter 3" and "CHAPTER 12: The Sea", but not "Chapters 3" nor "Chapter 3rd".
  return digits > 7 && i > digits &&
         (i == text.size() || !(IsAsciiDigit(text[i]) || IsAsciiLetter(text[i])));
}

std::vector<std::string> LayOutDisplayLines(const std::vector<std::string>& sourceLines,
                                            const TextMetrics& metrics,
                                            const PendingEventsHook& processEvents,
                                            LineBreaking breaking) {
  std::vector<std::string> displayLines;
  DisplayLineMaker maker(metrics, processEvents, breaking);
  for (const std::string& source : sourceLines)
    maker.ForEachDisplayLine(source,
                             [&](std::string_view line) { displayLines.emplace_back(line); });
  return displayLines;
}

std::int32_t LinesPerPage(std::int32_t height, std::int32_t lineHeight, PageLayout layout) {
  if (lineHeight == 0) throw Exception("Division by zero");
  const std::int64_t margins = layout == PageLayout::Compact ? 2 : 6;
  return static_cast<std::int32_t>(std::int64_t{height} / lineHeight - margins);
}

void PaginateDisplayLines(const std::vector<std::string>& displayLines, std::int32_t linesPerPage,
                          const PageSink& emitPage, const PendingEventsHook& processEvents,
                          PageLayout layout) {
  Paginator paginator(linesPerPage, layout, emitPage, processEvents);
  for (const std::string& line : displayLines) paginator.AddLine(line);
  paginator.Finish();
}

void LayOutAndPaginate(std::string_view text, const TextMetrics& metrics, std::int32_t linesPerPage,
                       const PageSink& emitPage, const PendingEventsHook& processEvents,
                       PageLayout layout) {
  DisplayLineMaker maker(metrics, processEvents);
  Paginator paginator(linesPerPage, layout, emitPage, processEvents);
  ForEachLine(text, [&](std::string_view source) {
    maker.ForEachDisplayLine(source, [&](std::string_view line) { paginator.AddLine(line); });
  });
  paginator.Finish();
}

void LayOutAndPaginate(std::string_view text, const TextMetrics& metrics, std::int32_t linesPerPage,
                       const BookLayout& layout, const ChapterPageSink& emitPage,
                       const PendingEventsHook& processEvents) {
  DisplayLineMaker maker(metrics, processEvents, layout.Breaking);
  Paginator paginator(linesPerPage, layout.Page, emitPage, processEvents, layout.Chapters);
  ForEachLine(text, [&](std::string_view source) {
    const std::u16string& decoded = maker.Decode(source);
    if (layout.Chapters && IsChapterHeading(decoded))
      paginator.StartChapter(TitleOf(source, source.size()));
    maker.ForEachDecodedDisplayLine(decoded,
                                    [&](std::string_view line) { paginator.AddLine(line); });
  });
  paginator.Finish();
}

std::string ComposePageText(std::string_view buffer, std::int64_t pageNumber,
                            std::int32_t emptyLines) {
  std::string text;
  for (std::int32_t i = 0; i < emptyLines; ++i) text += kCrLf;
  text += buffer;
  text += Words().PagePrefix;
  text += std::to_string(pageNumber);
  text += Words().PageSuffix;
  return text;
}

std::string ComposeFinalPageText(std::string_view buffer, std::int64_t pageNumber,
                                 const FinalPageShape& shape) {
  std::string text;
  for (std::int32_t i = 0; i < shape.EmptyLines; ++i) text += kCrLf;
  text += buffer;
  if (shape.GapBeforeEnd) text += kCrLf;
  text += Words().PagePrefix;
  text += std::to_string(pageNumber);
  text += Words().FinalSuffix;
  for (std::int32_t i = 0;
       i < shape.CreditLines && i < static_cast<std::int32_t>(CreditLines().size()); ++i) {
    text += kCrLf;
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

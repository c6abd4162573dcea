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

// Collects display lines into pages and hands each page on as soon as it is full.
class Paginator {
 public:
  Paginator(std::int32_t linesPerPage, PageLayout layout, const PageSink& emitPage,
            const PendingEventsHook& processEvents)
      : linesPerPage_(linesPerPage), layout_(layout), emitPage_(emitPage), processEvents_(processEvents) {}

  void AddLine(std::string_view line) {
    ++counter_;
    Notify(processEvents_);
    page_ += line;
    page_ += kCrLf;
    if (counter_ == linesPerPage_) {
      counter_ = 0;
      ++pageNumber_;
      emitPage_(ComposePageText(page_, pageNumber_, layout_ == PageLayout::Compact ? 1 : 3), pageNumber_, false);
      page_.clear();
    }
  }
  void Finish() {
    ++pageNumber_;
    emitPage_(ComposeFinalPageText(page_, pageNumber_, FinalShape()), pageNumber_, true);
  }

 private:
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
  const PageSink& emitPage_;
  const PendingEventsHook& processEvents_;
  std::int32_t counter_ = 0;
  std::int64_t pageNumber_ = 0;
  std::string page_;
};

std::int32_t AvailableWidth(const TextMetrics& metrics) {
  return static_cast<std::int32_t>(std::int64_t{metrics.Width} - 2 * std::int64_t{metrics.NarrowWidth});
}

// Turns one source line into its display lines: wrapped to the page, each indented by two
// spaces. Every layout of the book goes through here, one source line at a time.
class DisplayLineMaker {
 public:
  DisplayLineMaker(const TextMetrics& metrics, const PendingEventsHook& processEvents)
      : metrics_(metrics), available_(AvailableWidth(metrics)), processEvents_(processEvents) {}

  template <class Take>
  void ForEachDisplayLine(std::string_view source, Take&& take) {
    const std::u16string decoded = AnsiToUtf16(source);
    Notify(processEvents_);
    // Every wrapped source line ends in CR LF, so cutting it alone cuts it as the whole book's
    // text would be cut.
    wrapped_ = WrapLineToWidth(decoded, metrics_.NarrowWidth, metrics_.WideWidth, available_, processEvents_);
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
  std::string wrapped_;
  std::string indented_;
};

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::string WrapLineToWidth(std::u16string_view line, std::int32_t narrowWidth,
                            std::int32_t wideWidth, std::int32_t availableWidth,
                            const PendingEventsHook& processEvents) {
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

std::vector<std::string> LayOutDisplayLines(const std::vector<std::string>& sourceLines,
                                            const TextMetrics& metrics,
                                            const PendingEventsHook& processEvents) {
  std::vector<std::string> displayLines;
  DisplayLineMaker maker(metrics, processEvents);
  for (const std::string& source : sourceLines)
    maker.ForEachDisplayLine(source, [&](std::string_view line) { displayLines.emplace_back(line); });
  return displayLines;
}

std::int32_t LinesPerPage(std::int32_t height, std::int32_t lineHeight, PageLayout layout) {
  if (lineHeight == 0) throw Exception("Division by zero");
  const std::int64_t margins = layout == PageLayout::Compact ? 2 : 6;
  return static_cast<std::int32_t>(std::int64_t{height} / lineHeight - margins);
}

void PaginateDisplayLines(const std::vector<std::string>& displayLines,
                          std::int32_t linesPerPage, const PageSink& emitPage,
                          const PendingEventsHook& processEvents, PageLayout layout) {
  Paginator paginator(linesPerPage, layout, emitPage, processEvents);
  for (const std::string& line : displayLines) paginator.AddLine(line);
  paginator.Finish();
}

void LayOutAndPaginate(std::string_view text, const TextMetrics& metrics, std::int32_t linesPerPage,
                       const PageSink& emitPage, const PendingEventsHook& processEvents, PageLayout layout) {
  DisplayLineMaker maker(metrics, processEvents);
  Paginator paginator(linesPerPage, layout, emitPage, processEvents);
  ForEachLine(text, [&](std::string_view source) {
    maker.ForEachDisplayLine(source, [&](std::string_view line) { paginator.AddLine(line); });
  });
  paginator.Finish();
}

std::string ComposePageText(std::string_view buffer, std::int64_t pageNumber, std::int32_t emptyLines) {
  std::string text;
  for (std::int32_t i = 0; i < emptyLines; ++i) text += kCrLf;
  text += buffer;
  text += Words().PagePrefix;
  text += std::to_string(pageNumber);
  text += Words().PageSuffix;
  return text;
}

std::string ComposeFinalPageText(std::string_view buffer, std::int64_t pageNumber, const FinalPageShape& shape) {
  std::string text;
  for (std::int32_t i = 0; i < shape.EmptyLines; ++i) text += kCrLf;
  text += buffer;
  if (shape.GapBeforeEnd) text += kCrLf;
  text += Words().PagePrefix;
  text += std::to_string(pageNumber);
  text += Words().FinalSuffix;
  for (std::int32_t i = 0; i < shape.CreditLines && i < static_cast<std::int32_t>(CreditLines().size()); ++i) {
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

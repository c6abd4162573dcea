#include "conversion/TextLayout.h"

#include <algorithm>
#include <iterator>
#include <utility>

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

// Wraps a source line whose code units come in pieces: the breaks WrapLineToWidth describes, each
// handed to `breakLine`. What a piece leaves open goes on in the next: a high surrogate waiting
// for its other half, and in Chinese breaking the closing marks that may still hang.
class LineWrapper {
 public:
  LineWrapper(std::int32_t narrowWidth, std::int32_t wideWidth, std::int32_t availableWidth,
              LineBreaking breaking, const PendingEventsHook& processEvents)
      : narrow_(narrowWidth),
        wide_(wideWidth),
        available_(availableWidth),
        // 64-bit sums: a huge raster width must not wrap the running width around.
        threshold_(std::int64_t{availableWidth} - 2 * std::int64_t{wideWidth}),
        chinese_(breaking == LineBreaking::Chinese),
        processEvents_(processEvents) {}

  template <class Break>
  void Add(std::u16string_view units, std::string& out, Break& breakLine) {
    if (chinese_) {
      for (const char16_t unit : units) Chinese(unit, out, breakLine);
    } else {
      for (const char16_t unit : units) Standard(unit, out, breakLine);
    }
  }

  /// Ends the source line; the next unit starts a new one.
  template <class Break>
  void End(std::string& out, Break& breakLine) {
    if (pendingHigh_ != 0) {
      const char16_t high = std::exchange(pendingHigh_, 0);
      if (chinese_) {
        ChineseSingle(high, out, breakLine);
      } else {
        StandardSingle(high, out, breakLine);
      }
    }
    if (hanging_) breakLine();
    running_ = 0;
    lineHoldsText_ = false;
    hanging_ = false;
  }

 private:
  std::int64_t Width(char16_t unit) const { return unit >= 0x100 ? wide_ : narrow_; }

  template <class Break>
  void Standard(char16_t unit, std::string& out, Break& breakLine) {
    if (pendingHigh_ != 0) {
      const char16_t high = std::exchange(pendingHigh_, 0);
      if (IsLowSurrogate(unit)) {
        StandardPair(high, unit, out, breakLine);
        return;
      }
      StandardSingle(high, out, breakLine);
    }
    if (IsHighSurrogate(unit)) {
      pendingHigh_ = unit;
      return;
    }
    StandardSingle(unit, out, breakLine);
  }

  template <class Break>
  void StandardSingle(char16_t unit, std::string& out, Break& breakLine) {
    AppendUtf16UnitAsAnsi(out, unit);
    Notify(processEvents_);
    running_ += Width(unit);
    if (running_ > threshold_) {
      breakLine();
      running_ = 0;
    }
  }

  template <class Break>
  void StandardPair(char16_t high, char16_t low, std::string& out, Break& breakLine) {
    // One character in two code units: converted together so that it survives, each unit
    // counted in the width, and a break due after the first half moved after the second.
    out += Utf16PairToAnsi(high, low);
    bool breakDue = false;
    for (int half = 0; half < 2; ++half) {
      Notify(processEvents_);
      running_ += wide_;  // both halves are >= 0x100
      if (running_ > threshold_) {
        breakDue = true;
        running_ = 0;
      }
    }
    if (breakDue) {
      breakLine();
      running_ = 0;
    }
  }

  // Chinese breaking: the breaks of the standard breaking, where a break due after an opening
  // mark comes before it instead, and one due after any other character comes after the
  // closing marks that follow it and still fit the line.
  template <class Break>
  void Chinese(char16_t unit, std::string& out, Break& breakLine) {
    if (pendingHigh_ != 0) {
      const char16_t high = std::exchange(pendingHigh_, 0);
      if (IsLowSurrogate(unit)) {
        ChinesePair(high, unit, out);
        return;
      }
      ChineseSingle(high, out, breakLine);
    }
    if (hanging_) {
      // Marks that close what came before hang in the margin the threshold leaves, as long as
      // they fit; the first that does not starts the next line and counts there.
      if (IsClosingMark(unit) && running_ + Width(unit) <= available_) {
        Notify(processEvents_);
        AppendUtf16UnitAsAnsi(out, unit);
        running_ += Width(unit);
        return;
      }
      breakLine();
      running_ = 0;
      lineHoldsText_ = false;  // the indent is no character of the text
      hanging_ = false;
    }
    if (IsHighSurrogate(unit)) {
      pendingHigh_ = unit;
      return;
    }
    ChineseSingle(unit, out, breakLine);
  }

  template <class Break>
  void ChineseSingle(char16_t unit, std::string& out, Break& breakLine) {
    Notify(processEvents_);
    if (running_ + Width(unit) > threshold_ && lineHoldsText_ && IsOpeningMark(unit)) {
      // The mark would close a line while it opens what follows: it starts the next line.
      breakLine();
      running_ = 0;
    }
    AppendUtf16UnitAsAnsi(out, unit);
    running_ += Width(unit);
    lineHoldsText_ = true;
    hanging_ = running_ > threshold_;
  }

  void ChinesePair(char16_t high, char16_t low, std::string& out) {
    out += Utf16PairToAnsi(high, low);
    // Counted half by half, as the standard breaking counts it.
    std::int64_t halves = running_;
    bool breakDue = false;
    for (int half = 0; half < 2; ++half) {
      Notify(processEvents_);
      halves += wide_;
      if (halves > threshold_) {
        breakDue = true;
        halves = 0;
      }
    }
    running_ += 2 * std::int64_t{wide_};
    lineHoldsText_ = true;
    hanging_ = breakDue;
  }

  const std::int64_t narrow_;
  const std::int64_t wide_;
  const std::int64_t available_;
  const std::int64_t threshold_;
  const bool chinese_;
  const PendingEventsHook& processEvents_;
  std::int64_t running_ = 0;
  bool lineHoldsText_ = false;
  bool hanging_ = false;
  char16_t pendingHigh_ = 0;
};

constexpr std::size_t kMostHeadingCharacters = 40;

// IsChapterHeading of a source line decided while its units come: "no" as soon as no end of
// the line could make it a heading, "yes" before the end only for "Chapter 3" and the like,
// which nothing after the number can undo.
class HeadingScan {
 public:
  void Add(char16_t unit) {
    switch (state_) {
      case State::Leading:
        if (IsLineSpaceUnit(unit)) return;
        if (unit == u'第') {
          state_ = State::Numerals;
          Count(unit);
        } else if (unit == u'C') {
          state_ = State::Word;
          matched_ = 1;
        } else {
          state_ = State::No;
        }
        return;
      case State::Numerals:
        if (IsHeadingNumeral(unit)) {
          ++numerals_;
        } else if (numerals_ > 0 && IsHeadingUnit(unit)) {
          state_ = State::AfterUnit;
        } else {
          state_ = State::No;
          return;
        }
        Count(unit);
        return;
      case State::AfterUnit:
        Count(unit);
        return;
      case State::Word: {
        constexpr std::u16string_view kTitle = u"Chapter";
        constexpr std::u16string_view kCapitals = u"CHAPTER";
        title_ = title_ && unit == kTitle[matched_];
        capitals_ = capitals_ && unit == kCapitals[matched_];
        if (!title_ && !capitals_) {
          state_ = State::No;
        } else if (++matched_ == kTitle.size()) {
          state_ = State::WordEnd;
        }
        return;
      }
      case State::WordEnd:
        // "Chapters 3" and "Chapter3" are no headings.
        state_ = unit == u' ' ? State::WordSpaces : State::No;
        return;
      case State::WordSpaces:
        if (unit == u' ') return;
        state_ = IsAsciiDigit(unit) ? State::Digits : State::No;
        return;
      case State::Digits:
        if (IsAsciiDigit(unit)) return;
        state_ = IsAsciiLetter(unit) ? State::No : State::Yes;
        return;
      case State::Yes:
      case State::No:
        return;
    }
  }
  /// Settled whatever follows.
  bool Settled() const { return state_ == State::Yes || state_ == State::No; }
  bool No() const { return state_ == State::No; }
  /// The verdict when the line ends here (trailing spaces are no part of the heading).
  bool HeadingAtEnd() const {
    return state_ == State::Yes || state_ == State::Digits || state_ == State::AfterUnit;
  }

 private:
  enum class State : std::uint8_t {
    Leading,
    Numerals,
    AfterUnit,
    Word,
    WordEnd,
    WordSpaces,
    Digits,
    Yes,
    No
  };

  // CharacterCount of the text up to its last character that is no space.
  void Count(char16_t unit) {
    if (IsLineSpaceUnit(unit)) {
      ++spaces_;
      afterHigh_ = false;
      return;
    }
    characters_ += spaces_ + (afterHigh_ && IsLowSurrogate(unit) ? 0 : 1);
    spaces_ = 0;
    afterHigh_ = IsHighSurrogate(unit);
    if (characters_ > kMostHeadingCharacters) state_ = State::No;
  }

  State state_ = State::Leading;
  std::uint64_t numerals_ = 0;
  std::uint64_t characters_ = 0;
  std::uint64_t spaces_ = 0;  // after the last character that counts, not yet counted
  bool afterHigh_ = false;
  std::size_t matched_ = 0;
  bool title_ = true;
  bool capitals_ = true;
};

// Equal units in a row, held as one: the spaces around a heading can be any number.
struct UnitRun {
  char16_t Unit;
  std::uint64_t Count;
};

// A line's units as UTF-8 without the spaces around it, tabs as spaces: TitleOf the line.
std::string TitleOfUnits(std::u16string_view units) {
  std::string title;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      c = 0x10000 + ((char32_t{units[i]} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00);
      ++i;
    }
    // A tab would split a line of the list of contents into one more column.
    AppendUtf8(title, c == U'\t' ? U' ' : c);
  }
  return title;
}

// Source lines, given as ANSI bytes in pieces, to display lines: decoded, wrapped to the page,
// each indented by two spaces, handed to `output.Line`; with chapters, `output.Heading(title)`
// comes before the display lines of a heading.
template <class Output>
class LineLayout {
 public:
  LineLayout(const TextMetrics& metrics, LineBreaking breaking, bool chapters,
             const PendingEventsHook& processEvents, Output& output)
      : wrapper_(metrics.NarrowWidth, metrics.WideWidth, AvailableWidth(metrics), breaking,
                 processEvents),
        chapters_(chapters),
        processEvents_(processEvents),
        output_(output) {}

  void StartLine() {
    Notify(processEvents_);
    holding_ = chapters_;
    scan_ = HeadingScan{};
  }
  void AddBytes(std::string_view bytes) { TakeUnits(decoder_.Decode(bytes)); }
  void EndLine() {
    TakeUnits(decoder_.Finish());
    if (holding_) {
      holding_ = false;
      if (scan_.HeadingAtEnd()) output_.Heading(HeldTitle());
      ReplayHeld();
    }
    wrapper_.End(display_, breakLine_);
    EmitDisplayLine();
  }

 private:
  struct BreakLine {
    LineLayout* layout;
    void operator()() const { layout->EmitDisplayLine(); }
  };

  void EmitDisplayLine() {
    Notify(processEvents_);
    output_.Line(display_);
    display_.assign("  ");
  }

  void TakeUnits(std::u16string_view units) {
    if (!holding_) {
      wrapper_.Add(units, display_, breakLine_);
      return;
    }
    // A heading's display lines follow its page break, so a line that may be one waits whole.
    std::size_t i = 0;
    for (; i < units.size() && !scan_.Settled(); ++i) {
      Hold(units[i]);
      scan_.Add(units[i]);
    }
    if (scan_.No()) {
      holding_ = false;
      ReplayHeld();
      wrapper_.Add(units.substr(i), display_, breakLine_);
    } else {
      heldTail_.append(units.substr(i));
    }
  }

  void Hold(char16_t unit) {
    if (!held_.empty() && held_.back().Unit == unit) {
      ++held_.back().Count;
    } else {
      held_.push_back({unit, 1});
    }
  }

  void ReplayHeld() {
    char16_t chunk[256];
    std::size_t used = 0;
    for (const UnitRun& run : held_) {
      for (std::uint64_t k = 0; k < run.Count; ++k) {
        chunk[used++] = run.Unit;
        if (used == std::size(chunk)) {
          wrapper_.Add(std::u16string_view(chunk, used), display_, breakLine_);
          used = 0;
        }
      }
    }
    wrapper_.Add(std::u16string_view(chunk, used), display_, breakLine_);
    wrapper_.Add(heldTail_, display_, breakLine_);
    held_.clear();
    heldTail_.clear();
  }

  // The held line without the spaces around it; those can be any number, the rest is short or
  // is the title whole.
  std::string HeldTitle() const {
    std::size_t first = 0;
    while (first < held_.size() && IsLineSpaceUnit(held_[first].Unit)) ++first;
    std::size_t tailEnd = heldTail_.size();
    while (tailEnd > 0 && IsLineSpaceUnit(heldTail_[tailEnd - 1])) --tailEnd;
    std::size_t last = held_.size();
    if (tailEnd == 0)
      while (last > first && IsLineSpaceUnit(held_[last - 1].Unit)) --last;
    std::u16string text;
    for (std::size_t r = first; r < last; ++r) text.append(held_[r].Count, held_[r].Unit);
    text.append(heldTail_, 0, tailEnd);
    return TitleOfUnits(text);
  }

  AnsiToUtf16Decoder decoder_;
  LineWrapper wrapper_;
  const bool chapters_;
  const PendingEventsHook& processEvents_;
  Output& output_;
  BreakLine breakLine_{this};
  std::string display_ = "  ";
  bool holding_ = false;
  HeadingScan scan_;
  std::vector<UnitRun> held_;
  std::u16string heldTail_;
};

// Display lines straight onto pages.
struct PaginatorOutput {
  Paginator& Pages;
  void Line(std::string_view line) { Pages.AddLine(line); }
  void Heading(std::string title) { Pages.StartChapter(std::move(title)); }
};

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::string WrapLineToWidth(std::u16string_view line, std::int32_t narrowWidth,
                            std::int32_t wideWidth, std::int32_t availableWidth,
                            const PendingEventsHook& processEvents, LineBreaking breaking) {
  std::string out;
  out.reserve(line.size() * 2 + 8);
  auto breakLine = [&out] { out += kCrLf; };
  LineWrapper wrapper(narrowWidth, wideWidth, availableWidth, breaking, processEvents);
  wrapper.Add(line, out, breakLine);
  wrapper.End(out, breakLine);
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
  // A line SplitLines made holds no CR, LF or NUL; one a caller made may, and its display
  // lines are cut at them as they always were.
  std::vector<std::string> displayLines;
  std::string indented;
  for (const std::string& source : sourceLines) {
    const std::u16string decoded = AnsiToUtf16(source);
    Notify(processEvents);
    std::string wrapped = WrapLineToWidth(decoded, metrics.NarrowWidth, metrics.WideWidth,
                                          AvailableWidth(metrics), processEvents, breaking);
    wrapped += kCrLf;
    ForEachLine(wrapped, [&](std::string_view line) {
      indented.assign("  ");
      indented += line;
      Notify(processEvents);
      displayLines.push_back(indented);
    });
  }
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
  LayOutAndPaginate(
      text, metrics, linesPerPage, BookLayout{layout, LineBreaking::Standard, false},
      [&emitPage](const std::string& pageText, std::int64_t pageNumber, bool final,
                  const PageOpening&) { emitPage(pageText, pageNumber, final); },
      processEvents);
}

void LayOutAndPaginate(std::string_view text, const TextMetrics& metrics, std::int32_t linesPerPage,
                       const BookLayout& layout, const ChapterPageSink& emitPage,
                       const PendingEventsHook& processEvents) {
  TextLayout book(metrics, linesPerPage, layout, emitPage, processEvents);
  book.Add(text);
  book.Finish();
}

class TextLayout::Engine {
 public:
  Engine(const TextMetrics& metrics, std::int32_t linesPerPage, const BookLayout& layout,
         ChapterPageSink emitPage, PendingEventsHook processEvents)
      : emitPage_(std::move(emitPage)),
        processEvents_(std::move(processEvents)),
        paginator_(linesPerPage, layout.Page, emitPage_, processEvents_, layout.Chapters),
        output_{paginator_},
        lines_(metrics, layout.Breaking, layout.Chapters, processEvents_, output_) {}

  // Cuts lines as SplitLines does, wherever the pieces are cut.
  void Add(std::string_view text) {
    if (ended_ || text.empty()) return;
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    // A CR that ended the last piece and an LF that starts this one are one line end.
    if (std::exchange(crEnded_, false) && p[0] == '\n') i = 1;
    while (i < n) {
      std::size_t j = i;
      while (j < n && p[j] != '\r' && p[j] != '\n' && p[j] != '\0') ++j;
      if (j > i) {
        StartLineOnce();
        lines_.AddBytes(text.substr(i, j - i));
      }
      if (j == n) return;
      if (p[j] == '\0') {
        ended_ = true;
        EndLineIfAny();
        return;
      }
      StartLineOnce();
      EndLineIfAny();
      i = j + 1;
      if (p[j] == '\r') {
        if (i == n) {
          crEnded_ = true;
        } else if (p[i] == '\n') {
          ++i;
        }
      }
    }
  }
  bool Ended() const { return ended_; }
  void Finish() {
    EndLineIfAny();
    ended_ = true;
    paginator_.Finish();
  }

 private:
  void StartLineOnce() {
    if (inLine_) return;
    inLine_ = true;
    lines_.StartLine();
  }
  void EndLineIfAny() {
    if (!inLine_) return;
    inLine_ = false;
    lines_.EndLine();
  }

  const ChapterPageSink emitPage_;
  const PendingEventsHook processEvents_;
  Paginator paginator_;
  PaginatorOutput output_;
  LineLayout<PaginatorOutput> lines_;
  bool inLine_ = false;
  bool crEnded_ = false;
  bool ended_ = false;
};

TextLayout::TextLayout(const TextMetrics& metrics, std::int32_t linesPerPage,
                       const BookLayout& layout, ChapterPageSink emitPage,
                       PendingEventsHook processEvents)
    : engine_(std::make_unique<Engine>(metrics, linesPerPage, layout, std::move(emitPage),
                                       std::move(processEvents))) {}

TextLayout::~TextLayout() = default;

void TextLayout::Add(std::string_view text) { engine_->Add(text); }

bool TextLayout::Ended() const { return engine_->Ended(); }

void TextLayout::Finish() { engine_->Finish(); }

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

// Line splitting, wrapping, layout and pagination on arbitrary bytes and metrics. Besides
// crashes and undefined behaviour it checks what must hold whatever the input: lines carry no
// breaks, no text is lost or reordered on the way to the pages, and no display line runs on past
// the character that took it over the threshold. The book layout (TextLayout), fed the text in
// pieces whose sizes come from the input, with the page layout, line breaking and chapters the
// input picks, must give the pages of the whole text, hold the display lines of the line-by-line
// functions, and open a page at exactly the lines a heading rule of its own calls headings.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/TextLayout.h"
#include "fuzz/FuzzSupport.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"

namespace {

using leafloom::fuzz::InputReader;

// The line rule said differently: cut at the first NUL, turn CR LF and then lone CRs into LF,
// split at LF, and drop the empty piece after a final break.
std::vector<std::string> ReferenceSplit(std::string_view text) {
  std::string s(text.substr(0, text.find('\0')));
  std::string normal;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    normal += s[i] == '\r' ? '\n' : s[i];
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < normal.size()) {
    const std::size_t end = normal.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(normal.substr(start));
      break;
    }
    lines.push_back(normal.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool HasBreak(std::string_view line) {
  return line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos;
}

void CheckSplit(std::string_view text) {
  const std::vector<std::string> lines = leafloom::SplitLines(text);
  FUZZ_CHECK(lines == ReferenceSplit(text), "SplitLines disagrees on %zu bytes", text.size());
  for (const std::string& line : lines)
    FUZZ_CHECK(!HasBreak(line) && line.find('\0') == std::string::npos, "break inside a line");
}

// Width of one decoded display line up to, but not including, its last character; -1 when the
// line has at most one character (a single character may exceed any threshold).
std::int64_t WidthBeforeLast(const std::u16string& units, std::int32_t narrow, std::int32_t wide) {
  std::size_t last = units.size();
  if (last == 0) return -1;
  --last;
  if (last > 0 && units[last] >= 0xDC00 && units[last] <= 0xDFFF && units[last - 1] >= 0xD800 &&
      units[last - 1] <= 0xDBFF)
    --last;
  if (last == 0) return -1;
  std::int64_t width = 0;
  for (std::size_t i = 0; i < last; ++i) width += units[i] >= 0x100 ? wide : narrow;
  return width;
}

void CheckLayoutAndPages(const std::vector<std::string>& source, const leafloom::TextMetrics& m,
                         std::int32_t linesPerPage, bool plausible) {
  std::int64_t events = 0;
  const leafloom::PendingEventsHook hook = [&events] { ++events; };
  const std::vector<std::string> display = leafloom::LayOutDisplayLines(source, m, hook);
  FUZZ_CHECK(display.size() >= source.size(), "%zu display lines for %zu source lines",
             display.size(), source.size());

  std::u16string wanted, got;
  for (const std::string& line : source) wanted += leafloom::AnsiToUtf16(line);
  const std::int64_t threshold =
      std::int64_t{m.Width} - 2 * std::int64_t{m.NarrowWidth} - 2 * std::int64_t{m.WideWidth};
  for (const std::string& line : display) {
    FUZZ_CHECK(line.size() >= 2 && line[0] == ' ' && line[1] == ' ', "display line not indented");
    FUZZ_CHECK(!HasBreak(line), "break inside a display line");
    const std::u16string units = leafloom::AnsiToUtf16(std::string_view(line).substr(2));
    got += units;
    const std::int64_t before = WidthBeforeLast(units, m.NarrowWidth, m.WideWidth);
    if (plausible && before >= 0)
      FUZZ_CHECK(before <= threshold, "a display line runs past its break (threshold %lld)",
                 static_cast<long long>(threshold));
  }
  FUZZ_CHECK(got == wanted, "layout lost or changed text (%zu units in, %zu out)", wanted.size(),
             got.size());

  // Every display line comes back from the pages in order; every page has its fixed frame.
  std::vector<std::string> collected;
  std::int64_t expectedNumber = 0;
  bool sawFinal = false;
  leafloom::PaginateDisplayLines(
      display, linesPerPage,
      [&](const std::string& text, std::int64_t number, bool final) {
        FUZZ_CHECK(!sawFinal, "a page after the final page");
        FUZZ_CHECK(number == ++expectedNumber, "page %lld after %lld",
                   static_cast<long long>(number), static_cast<long long>(expectedNumber - 1));
        const std::vector<std::string> lines = leafloom::SplitLines(text);
        // The last page's two empty lines give way where its lines leave no room for them.
        const std::int64_t rest = static_cast<std::int64_t>(display.size() - collected.size());
        const std::size_t top = final ? static_cast<std::size_t>(std::clamp<std::int64_t>(
                                            std::int64_t{linesPerPage} - rest, 0, 2))
                                      : 3;
        const std::size_t bottom = final ? 1 + 1 + 4 : 1;
        FUZZ_CHECK(lines.size() >= top + bottom, "page %lld has %zu lines",
                   static_cast<long long>(number), lines.size());
        for (std::size_t i = 0; i < top; ++i) FUZZ_CHECK(lines[i].empty(), "top line not empty");
        const std::size_t body = lines.size() - top - bottom;
        if (!final)
          FUZZ_CHECK(static_cast<std::int64_t>(body) == linesPerPage, "full page of %zu lines",
                     body);
        collected.insert(collected.end(), lines.begin() + static_cast<std::ptrdiff_t>(top),
                         lines.begin() + static_cast<std::ptrdiff_t>(top + body));
        const std::string numberLine = leafloom::AnsiToUtf8(lines[top + body + (final ? 1 : 0)]);
        const std::string wantedLine =
            "  第" + std::to_string(number) + (final ? "页 （全文完）" : "页");
        FUZZ_CHECK(numberLine == wantedLine, "page number line '%s'", numberLine.c_str());
        sawFinal = final;
      },
      hook);
  FUZZ_CHECK(sawFinal, "no final page");
  FUZZ_CHECK(collected == display, "pages hold %zu of %zu display lines", collected.size(),
             display.size());
  const std::int64_t full =
      linesPerPage >= 1 ? static_cast<std::int64_t>(display.size()) / linesPerPage : 0;
  FUZZ_CHECK(expectedNumber == full + 1, "%lld pages, expected %lld",
             static_cast<long long>(expectedNumber), static_cast<long long>(full + 1));
  FUZZ_CHECK(events > 0 || source.empty(), "no pending events were processed");
}

// The heading rule said differently, on code points: the line without the spaces around it is
// 第, numerals, a unit and at most 40 characters in all, or "Chapter" / "CHAPTER", spaces,
// digits, and then nothing or no letter or digit.
bool ReferenceHeading(std::u32string_view line) {
  const auto space = [](char32_t c) { return c == U' ' || c == U'\u3000'; };
  while (!line.empty() && space(line.front())) line.remove_prefix(1);
  while (!line.empty() && space(line.back())) line.remove_suffix(1);
  const auto digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  if (line.starts_with(U'第')) {
    constexpr std::u32string_view kNumerals =
        U"０１２３４５６７８９零〇一二三四五六七八九十百千万两";
    std::size_t k = 1;
    while (k < line.size() && (digit(line[k]) || kNumerals.find(line[k]) != line.npos)) ++k;
    return k > 1 && k < line.size() &&
           std::u32string_view(U"章回节卷集部篇").find(line[k]) != line.npos && line.size() <= 40;
  }
  if (!line.starts_with(U"Chapter") && !line.starts_with(U"CHAPTER")) return false;
  const std::size_t spaces = line.find_first_not_of(U' ', 7);
  if (spaces == line.npos || spaces == 7 || !digit(line[spaces])) return false;
  std::size_t k = spaces;
  while (k < line.size() && digit(line[k])) ++k;
  if (k == line.size()) return true;
  const char32_t next = line[k];
  return !(digit(next) || (next >= U'a' && next <= U'z') || (next >= U'A' && next <= U'Z'));
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  constexpr unsigned kLead[] = {0, 0xC0, 0xE0, 0xF0};
  const int trail = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
  out += static_cast<char>(kLead[trail] | (c >> (6 * trail)));
  for (int i = trail - 1; i >= 0; --i) out += static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
}

// A line as a page's title: UTF-8 without the spaces around it, tabs as spaces, `most`
// characters at the most.
std::string ReferenceTitle(std::string_view ansi, std::size_t most) {
  std::u32string text = leafloom::AnsiToUtf32(ansi);
  const std::size_t begin = text.find_first_not_of(U" \u3000");
  if (begin == std::u32string::npos) return "";
  text = text.substr(begin, text.find_last_not_of(U" \u3000") + 1 - begin).substr(0, most);
  std::string title;
  for (const char32_t c : text) AppendUtf8(title, c == U'\t' ? U' ' : c);
  return title;
}

struct Page {
  std::string Text;
  std::int64_t Number;
  bool Final;
  leafloom::PageOpening Opening;
  bool operator==(const Page& o) const {
    return Text == o.Text && Number == o.Number && Final == o.Final &&
           Opening.Heading == o.Opening.Heading && Opening.Title == o.Opening.Title;
  }
};

struct Book {
  std::vector<Page> Pages;
  std::int64_t Events = 0;
};

FUZZ_HARNESS Book Streamed(std::string_view text, const leafloom::TextMetrics& m,
                           std::int32_t linesPerPage, const leafloom::BookLayout& layout,
                           std::string_view pieceSizes) {
  Book book;
  leafloom::TextLayout layoutClass(
      m, linesPerPage, layout,
      [&book](const std::string& t, std::int64_t n, bool final, const leafloom::PageOpening& o) {
        book.Pages.push_back({t, n, final, o});
      },
      [&book] { ++book.Events; });
  std::size_t at = 0;
  for (std::size_t k = 0; at < text.size() && !layoutClass.Ended(); ++k) {
    const std::size_t size = pieceSizes.empty()
                                 ? text.size()
                                 : 1 + static_cast<std::uint8_t>(pieceSizes[k % pieceSizes.size()]);
    layoutClass.Add(text.substr(at, size));
    at += size;
  }
  layoutClass.Finish();
  return book;
}

// The book layout in pieces against the whole text and against the line-by-line functions.
FUZZ_HARNESS void CheckBookLayout(std::string_view text, const leafloom::TextMetrics& m,
                                  std::int32_t linesPerPage, const leafloom::BookLayout& layout,
                                  std::string_view pieceSizes) {
  const Book streamed = Streamed(text, m, linesPerPage, layout, pieceSizes);
  Book whole;
  leafloom::LayOutAndPaginate(
      text, m, linesPerPage, layout,
      [&whole](const std::string& t, std::int64_t n, bool final, const leafloom::PageOpening& o) {
        whole.Pages.push_back({t, n, final, o});
      },
      [&whole] { ++whole.Events; });
  FUZZ_CHECK(streamed.Pages == whole.Pages, "%zu pages in pieces, %zu whole", streamed.Pages.size(),
             whole.Pages.size());
  FUZZ_CHECK(streamed.Events == whole.Events, "%lld events in pieces, %lld whole",
             static_cast<long long>(streamed.Events), static_cast<long long>(whole.Events));

  std::int64_t lineEvents = 0;
  const leafloom::PendingEventsHook hook = [&lineEvents] { ++lineEvents; };
  const std::vector<std::string> source = leafloom::SplitLines(text);
  const std::vector<std::string> display =
      leafloom::LayOutDisplayLines(source, m, hook, layout.Breaking);
  std::vector<Page> lineByLine;
  leafloom::PaginateDisplayLines(
      display, linesPerPage,
      [&](const std::string& t, std::int64_t n, bool final) {
        lineByLine.push_back({t, n, final, {}});
      },
      hook, layout.Page);
  FUZZ_CHECK(whole.Events == lineEvents, "%lld events, %lld line by line",
             static_cast<long long>(whole.Events), static_cast<long long>(lineEvents));
  if (!layout.Chapters) {
    FUZZ_CHECK(whole.Pages == lineByLine, "%zu pages, %zu line by line", whole.Pages.size(),
               lineByLine.size());
    return;
  }

  // With chapters the display lines are the same; a page ends early only before a heading.
  std::vector<std::string> titles;
  for (const std::string& line : source) {
    const bool heading = ReferenceHeading(leafloom::AnsiToUtf32(line));
    FUZZ_CHECK(leafloom::IsChapterHeading(leafloom::AnsiToUtf16(line)) == heading,
               "IsChapterHeading of a %zu-byte line is not %d", line.size(), heading);
    if (heading) titles.push_back(ReferenceTitle(line, std::string::npos));
  }
  const bool compact = layout.Page == leafloom::PageLayout::Compact;
  std::vector<std::string> collected;
  std::vector<std::string> headings;
  for (std::size_t p = 0; p < whole.Pages.size(); ++p) {
    const Page& page = whole.Pages[p];
    FUZZ_CHECK(page.Number == static_cast<std::int64_t>(p + 1) &&
                   page.Final == (p + 1 == whole.Pages.size()),
               "page %lld at %zu", static_cast<long long>(page.Number), p);
    const std::vector<std::string> lines = leafloom::SplitLines(page.Text);
    const std::int64_t rest = static_cast<std::int64_t>(display.size() - collected.size());
    const std::int64_t spare = std::int64_t{linesPerPage} - rest;
    const std::size_t top = !page.Final ? (compact ? 1 : 3)
                            : compact
                                ? 1
                                : static_cast<std::size_t>(std::clamp<std::int64_t>(spare, 0, 2));
    const std::size_t bottom =
        !page.Final ? 1
        : compact   ? 1 + static_cast<std::size_t>(std::clamp<std::int64_t>(spare, 0, 4))
                    : 1 + 1 + 4;
    FUZZ_CHECK(lines.size() >= top + bottom, "page %zu has %zu lines", p + 1, lines.size());
    const std::size_t body = lines.size() - top - bottom;
    if (!page.Final) {
      const bool cut = whole.Pages[p + 1].Opening.Heading;
      FUZZ_CHECK(
          cut ? body >= 1 && (linesPerPage < 1 || static_cast<std::int64_t>(body) <= linesPerPage)
              : static_cast<std::int64_t>(body) == linesPerPage,
          "page %zu of %zu lines", p + 1, body);
    }
    const auto first = lines.begin() + static_cast<std::ptrdiff_t>(top);
    const auto end = first + static_cast<std::ptrdiff_t>(body);
    if (page.Opening.Heading) {
      headings.push_back(page.Opening.Title);
    } else {
      std::string title;
      for (auto line = first; line != end && title.empty(); ++line)
        title = ReferenceTitle(*line, leafloom::kOpeningWords);
      FUZZ_CHECK(page.Opening.Title == title, "page %zu opens with '%s', not '%s'", p + 1,
                 page.Opening.Title.c_str(), title.c_str());
    }
    collected.insert(collected.end(), first, end);
  }
  FUZZ_CHECK(collected == display, "pages hold %zu of %zu display lines", collected.size(),
             display.size());
  FUZZ_CHECK(headings == titles, "%zu heading pages for %zu heading lines", headings.size(),
             titles.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const bool plausible = !in.Flag();
  leafloom::TextMetrics m;
  std::int32_t linesPerPage;
  // The book layout's options: bit 0 compact pages, bit 1 Chinese breaking, bit 2 chapters.
  std::uint8_t options = 0;
  if (plausible) {
    // What a real font and raster can give: small positive glyph sizes, any raster size.
    m.NarrowWidth = static_cast<std::int32_t>(in.InRange(0, 40));
    m.WideWidth = static_cast<std::int32_t>(in.InRange(0, 80));
    m.LineHeight = static_cast<std::int32_t>(in.InRange(1, 40));
    m.Width = static_cast<std::int32_t>(in.InRange(0, 2000));
    m.Height = static_cast<std::int32_t>(in.InRange(0, 2000));
    linesPerPage = static_cast<std::int32_t>(in.InRange(-3, 30));
    options = in.Byte();
  } else {
    m.NarrowWidth = static_cast<std::int32_t>(in.U32());
    m.WideWidth = static_cast<std::int32_t>(in.U32());
    m.LineHeight = static_cast<std::int32_t>(in.U32());
    m.Width = static_cast<std::int32_t>(in.U32());
    m.Height = static_cast<std::int32_t>(in.U32());
    options = in.Byte();
    try {
      linesPerPage = leafloom::LinesPerPage(
          m.Height, m.LineHeight,
          (options & 1) != 0 ? leafloom::PageLayout::Compact : leafloom::PageLayout::Standard);
    } catch (const leafloom::Exception& e) {
      FUZZ_CHECK(m.LineHeight == 0 && std::string(e.what()) == "Division by zero",
                 "LinesPerPage: %s", e.what());
      linesPerPage = 0;
    }
  }
  const leafloom::BookLayout layout{
      (options & 1) != 0 ? leafloom::PageLayout::Compact : leafloom::PageLayout::Standard,
      (options & 2) != 0 ? leafloom::LineBreaking::Chinese : leafloom::LineBreaking::Standard,
      (options & 4) != 0};
  // One to four piece sizes of 1 to 256 bytes, taken in turn.
  const std::string_view pieceSizes = in.Bytes(1 + in.Byte() % 4);
  const std::string_view text = in.Rest();
  CheckSplit(text);
  CheckLayoutAndPages(leafloom::SplitLines(text), m, linesPerPage, plausible);
  CheckBookLayout(text, m, linesPerPage, layout, pieceSizes);
  return 0;
}

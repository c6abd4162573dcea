// Line splitting, wrapping, layout and pagination on arbitrary bytes and metrics. Besides
// crashes and undefined behaviour it checks what must hold whatever the input: lines carry no
// breaks, no text is lost or reordered on the way to the pages, and no display line runs on past
// the character that took it over the threshold.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const bool plausible = !in.Flag();
  leafloom::TextMetrics m;
  std::int32_t linesPerPage;
  if (plausible) {
    // What a real font and raster can give: small positive glyph sizes, any raster size.
    m.NarrowWidth = static_cast<std::int32_t>(in.InRange(0, 40));
    m.WideWidth = static_cast<std::int32_t>(in.InRange(0, 80));
    m.LineHeight = static_cast<std::int32_t>(in.InRange(1, 40));
    m.Width = static_cast<std::int32_t>(in.InRange(0, 2000));
    m.Height = static_cast<std::int32_t>(in.InRange(0, 2000));
    linesPerPage = static_cast<std::int32_t>(in.InRange(-3, 30));
  } else {
    m.NarrowWidth = static_cast<std::int32_t>(in.U32());
    m.WideWidth = static_cast<std::int32_t>(in.U32());
    m.LineHeight = static_cast<std::int32_t>(in.U32());
    m.Width = static_cast<std::int32_t>(in.U32());
    m.Height = static_cast<std::int32_t>(in.U32());
    try {
      linesPerPage = leafloom::LinesPerPage(m.Height, m.LineHeight);
    } catch (const leafloom::Exception& e) {
      FUZZ_CHECK(m.LineHeight == 0 && std::string(e.what()) == "Division by zero",
                 "LinesPerPage: %s", e.what());
      linesPerPage = 0;
    }
  }
  const std::string_view text = in.Rest();
  CheckSplit(text);
  CheckLayoutAndPages(leafloom::SplitLines(text), m, linesPerPage, plausible);
  return 0;
}

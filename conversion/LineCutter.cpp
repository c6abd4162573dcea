/*
 * Cuts text arriving in pieces into lines for a LineSink; inLine_ lets one line's bytes span
 * several pieces, and crEnded_ carries a final CR into the next piece.
 */
#include "conversion/LineCutter.h"

#include <utility>

namespace leafloom {

namespace detail {

void LineCutter::Add(std::string_view text) {
  if (ended_ || text.empty()) return;
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Pieces "a\r" and "\nb" give lines a and b, not an empty line between them.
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
    // A break with no bytes before it still starts and ends a line: "\n\n" gives two empty lines.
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

void LineCutter::Finish() {
  EndLineIfAny();
  ended_ = true;
}

void LineCutter::StartLineOnce() {
  if (inLine_) return;
  inLine_ = true;
  lines_.StartLine();
}

void LineCutter::EndLineIfAny() {
  if (!inLine_) return;
  inLine_ = false;
  lines_.EndLine();
}

}  // namespace detail

// Finish closes a last line left without a break.
std::vector<std::string> SplitLines(std::string_view text) {
  struct Collect final : detail::LineSink {
    std::vector<std::string> Lines;
    void StartLine() override { Lines.emplace_back(); }
    void AddBytes(std::string_view bytes) override { Lines.back() += bytes; }
    void EndLine() override {}
  } collect;
  detail::LineCutter cutter(collect);
  cutter.Add(text);
  cutter.Finish();
  return std::move(collect.Lines);
}

}  // namespace leafloom

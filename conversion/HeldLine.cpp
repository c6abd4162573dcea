/*
 * Keeps a source line's first units as runs of equal units while the heading scan is undecided,
 * then releases them in order to the wrapper, or, once the line is surely a heading, keeps the
 * rest in tail_ for Title.
 */
#include "conversion/HeldLine.h"

#include <iterator>

#include "conversion/LineWrapper.h"

namespace leafloom::detail {

void HeldLine::Start() {
  holding_ = true;
  scan_ = HeadingScan{};
}

void HeldLine::Add(std::u16string_view units) {
  std::size_t i = 0;
  for (; i < units.size() && !scan_.Settled(); ++i) {
    Hold(units[i]);
    scan_.Add(units[i]);
  }
  // When the scan rules the line out, the held units go first, keeping the wrapper's order.
  if (scan_.No()) {
    Release();
    wrapper_.Add(units.substr(i));
  } else {
    tail_.append(units.substr(i));
  }
}

void HeldLine::Hold(char16_t unit) {
  if (!runs_.empty() && runs_.back().Unit == unit) {
    ++runs_.back().Count;
  } else {
    runs_.push_back({unit, 1});
  }
}

void HeldLine::Release() {
  holding_ = false;
  // Runs are spelled out through a fixed chunk, so a run of any count never needs one string as
  // long.
  char16_t chunk[256];
  std::size_t used = 0;
  for (const UnitRun& run : runs_) {
    for (std::uint64_t k = 0; k < run.Count; ++k) {
      chunk[used++] = run.Unit;
      if (used == std::size(chunk)) {
        wrapper_.Add(std::u16string_view(chunk, used));
        used = 0;
      }
    }
  }
  wrapper_.Add(std::u16string_view(chunk, used));
  wrapper_.Add(tail_);
  runs_.clear();
  tail_.clear();
}

std::string HeldLine::Title() const {
  // Runs of spaces at either end are left out before the title is spelled out; the rest is
  // short, or is the title whole.
  std::size_t first = 0;
  while (first < runs_.size() && IsLineSpace(runs_[first].Unit)) ++first;
  std::size_t tailEnd = tail_.size();
  while (tailEnd > 0 && IsLineSpace(tail_[tailEnd - 1])) --tailEnd;
  std::size_t last = runs_.size();
  // Run spaces trail the title only when the tail is all spaces.
  if (tailEnd == 0)
    while (last > first && IsLineSpace(runs_[last - 1].Unit)) --last;
  std::u16string text;
  for (std::size_t r = first; r < last; ++r) text.append(runs_[r].Count, runs_[r].Unit);
  text.append(tail_, 0, tailEnd);
  return TitleOf(text);
}

}  // namespace leafloom::detail

#pragma once
// A source line held back while it may still be a chapter heading: a heading's display lines
// follow the page break it makes, so they wait until the line is known.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/ChapterHeadings.h"

namespace leafloom::detail {

class LineWrapper;

/// Holds a source line's units from Start() until they can no longer make a heading, then
/// hands them and the rest of the line on to the wrapper. Spaces around a heading can be any
/// number, so equal units in a row are held as one; the rest of a line that is surely a
/// heading ("Chapter 3" and its title) is held as it comes, since it is the title whole.
class HeldLine {
 public:
  explicit HeldLine(LineWrapper& wrapper) : wrapper_(wrapper) {}

  /// A new source line; it is held until it is settled.
  void Start();
  /// True while the line may still be a heading.
  bool Holding() const { return holding_; }
  /// The line's next units: held, or handed to the wrapper once the line is no heading.
  void Add(std::u16string_view units);
  /// At the line's end: whether it is a heading; its title is Title().
  bool IsHeading() const { return scan_.HeadingAtEnd(); }
  /// The held line without the spaces around it, a tab as a space (UTF-8).
  std::string Title() const;
  /// Hands what is held to the wrapper and stops holding.
  void Release();

 private:
  struct UnitRun {
    char16_t Unit;
    std::uint64_t Count;
  };

  void Hold(char16_t unit);

  LineWrapper& wrapper_;
  bool holding_ = false;
  HeadingScan scan_;
  std::vector<UnitRun> runs_;
  std::u16string tail_;
};

}  // namespace leafloom::detail

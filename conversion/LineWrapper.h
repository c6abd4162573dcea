#pragma once
// Source lines wrapped to the page width, with the standard or the Chinese breaking rule.

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/BookLayout.h"

namespace leafloom {

/// The line with CR LF inserted after every character that takes the running width past
/// availableWidth - 2 * wideWidth. A surrogate pair is one character and is never split.
/// Chinese breaking moves two of those breaks: an opening mark that would end a display line it
/// does not start begins the next one instead, and the closing marks right after the character
/// stay on its line while the line stays within availableWidth.
std::string WrapLineToWidth(std::u16string_view line, std::int32_t narrowWidth,
                            std::int32_t wideWidth, std::int32_t availableWidth,
                            const PendingEventsHook& processEvents,
                            LineBreaking breaking = LineBreaking::Standard);

/// Closing marks: ，。、；：？！）》」』】〕〉”’…—～·％ and , . ; : ? ! ) ] } %.
bool IsClosingMark(char16_t unit);
/// Opening marks: （《「『【〔〈“‘ and ( [ {.
bool IsOpeningMark(char16_t unit);

namespace detail {

/// Told each time a display line ends; the wrapper's output holds that line's text.
class LineBreaks {
 public:
  virtual void BreakLine() = 0;

 protected:
  ~LineBreaks() = default;
};

/// Wraps source lines whose code units come in pieces: appends their ANSI bytes to `out` and
/// calls `breaks` where WrapLineToWidth puts its breaks. What a piece leaves open goes on in the
/// next: a high surrogate waiting for its other half, and in Chinese breaking the closing marks
/// that may still hang.
class LineWrapper {
 public:
  LineWrapper(std::int32_t narrowWidth, std::int32_t wideWidth, std::int32_t availableWidth,
              LineBreaking breaking, const PendingEventsHook& processEvents, std::string& out,
              LineBreaks& breaks);

  void Add(std::u16string_view units);
  /// Ends the source line; the next unit starts a new one.
  void End();

 private:
  std::int64_t Width(char16_t unit) const { return unit >= 0x100 ? wide_ : narrow_; }
  template <bool kChinese>
  void AddUnits(std::u16string_view units);
  void Break();
  void StandardSingle(char16_t unit);
  bool PairBreakDue(std::int64_t running);
  void StandardPair(char16_t high, char16_t low);
  /// In Chinese breaking, before the next character: whether it is a closing mark that hangs
  /// on the line a break was due after; otherwise the due break is made.
  bool Hangs(char16_t unit);
  void ChineseSingle(char16_t unit);
  void ChinesePair(char16_t high, char16_t low);

  const std::int64_t narrow_;
  const std::int64_t wide_;
  const std::int64_t available_;
  const std::int64_t threshold_;
  const bool chinese_;
  const PendingEventsHook& processEvents_;
  std::string& out_;
  LineBreaks& breaks_;
  std::int64_t running_ = 0;
  bool lineHoldsText_ = false;
  bool hanging_ = false;
  char16_t pendingHigh_ = 0;
};

}  // namespace detail

}  // namespace leafloom

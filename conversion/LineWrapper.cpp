#include "conversion/LineWrapper.h"

#include <utility>

#include "platform/CodePage.h"

namespace leafloom {

namespace detail {

LineWrapper::LineWrapper(std::int32_t narrowWidth, std::int32_t wideWidth,
                         std::int32_t availableWidth, LineBreaking breaking,
                         const PendingEventsHook& processEvents, std::string& out,
                         LineBreaks& breaks)
    : narrow_(narrowWidth),
      wide_(wideWidth),
      available_(availableWidth),
      // 64-bit sums: a huge raster width must not wrap the running width around.
      threshold_(std::int64_t{availableWidth} - 2 * std::int64_t{wideWidth}),
      chinese_(breaking == LineBreaking::Chinese),
      processEvents_(processEvents),
      out_(out),
      breaks_(breaks) {}

void LineWrapper::Add(std::u16string_view units) {
  if (chinese_) {
    AddUnits<true>(units);
  } else {
    AddUnits<false>(units);
  }
}

void LineWrapper::End() {
  if (pendingHigh_ != 0) {
    const char16_t high = std::exchange(pendingHigh_, 0);
    if (chinese_) {
      ChineseSingle(high);
    } else {
      StandardSingle(high);
    }
  }
  if (hanging_) breaks_.BreakLine();
  running_ = 0;
  lineHoldsText_ = false;
  hanging_ = false;
}

// A surrogate pair is one character: its high half waits for the low one, and a half without
// its partner is a character of its own.
template <bool kChinese>
void LineWrapper::AddUnits(std::u16string_view units) {
  for (const char16_t unit : units) {
    if (pendingHigh_ != 0) {
      const char16_t high = std::exchange(pendingHigh_, 0);
      if (IsLowSurrogate(unit)) {
        if constexpr (kChinese) {
          ChinesePair(high, unit);
        } else {
          StandardPair(high, unit);
        }
        continue;
      }
      if constexpr (kChinese) {
        ChineseSingle(high);
      } else {
        StandardSingle(high);
      }
    }
    if (IsHighSurrogate(unit)) {
      pendingHigh_ = unit;
    } else if constexpr (kChinese) {
      ChineseSingle(unit);
    } else {
      StandardSingle(unit);
    }
  }
}

inline void LineWrapper::Break() {
  breaks_.BreakLine();
  running_ = 0;
}

inline void LineWrapper::StandardSingle(char16_t unit) {
  AppendUtf16UnitAsAnsi(out_, unit);
  Notify(processEvents_);
  running_ += Width(unit);
  if (running_ > threshold_) Break();
}

// A surrogate pair is counted half by half, as the standard breaking counts code units: a break
// falls due when either half takes the running width past the threshold.
bool LineWrapper::PairBreakDue(std::int64_t running) {
  bool due = false;
  for (int half = 0; half < 2; ++half) {
    Notify(processEvents_);
    running += wide_;  // both halves are >= 0x100
    if (running > threshold_) {
      due = true;
      running = 0;
    }
  }
  return due;
}

void LineWrapper::StandardPair(char16_t high, char16_t low) {
  // One character in two code units: converted together so that it survives, and a break due
  // after the first half moved after the second.
  out_ += Utf16PairToAnsi(high, low);
  if (PairBreakDue(running_)) {
    Break();
  } else {
    running_ += 2 * std::int64_t{wide_};
  }
}

// Chinese breaking: the breaks of the standard breaking, where a break due after an opening
// mark comes before it instead, and one due after any other character comes after the
// closing marks that follow it and still fit the line.
inline bool LineWrapper::Hangs(char16_t unit) {
  if (!hanging_) return false;
  // Marks that close what came before hang in the margin the threshold leaves, as long as
  // they fit; the first that does not starts the next line and counts there.
  if (IsClosingMark(unit) && running_ + Width(unit) <= available_) {
    Notify(processEvents_);
    AppendUtf16UnitAsAnsi(out_, unit);
    running_ += Width(unit);
    return true;
  }
  Break();
  lineHoldsText_ = false;  // the indent is no character of the text
  hanging_ = false;
  return false;
}

inline void LineWrapper::ChineseSingle(char16_t unit) {
  if (Hangs(unit)) return;
  Notify(processEvents_);
  // The mark would close a line while it opens what follows: it starts the next line.
  if (running_ + Width(unit) > threshold_ && lineHoldsText_ && IsOpeningMark(unit)) Break();
  AppendUtf16UnitAsAnsi(out_, unit);
  running_ += Width(unit);
  lineHoldsText_ = true;
  hanging_ = running_ > threshold_;
}

void LineWrapper::ChinesePair(char16_t high, char16_t low) {
  Hangs(high);  // no character outside the BMP is a closing mark
  out_ += Utf16PairToAnsi(high, low);
  hanging_ = PairBreakDue(running_);
  running_ += 2 * std::int64_t{wide_};
  lineHoldsText_ = true;
}

}  // namespace detail

std::string WrapLineToWidth(std::u16string_view line, std::int32_t narrowWidth,
                            std::int32_t wideWidth, std::int32_t availableWidth,
                            const PendingEventsHook& processEvents, LineBreaking breaking) {
  struct CrLf final : detail::LineBreaks {
    std::string Out;
    void BreakLine() override { Out += detail::kCrLf; }
  } wrapped;
  wrapped.Out.reserve(line.size() * 2 + 8);
  detail::LineWrapper wrapper(narrowWidth, wideWidth, availableWidth, breaking, processEvents,
                              wrapped.Out, wrapped);
  wrapper.Add(line);
  wrapper.End();
  return std::move(wrapped.Out);
}

bool IsClosingMark(char16_t unit) {
  return std::u16string_view(u"，。、；：？！）》」』】〕〉”’…—～·％,.;:?!)]}%").find(unit) !=
         std::u16string_view::npos;
}

bool IsOpeningMark(char16_t unit) {
  return std::u16string_view(u"（《「『【〔〈“‘([{").find(unit) != std::u16string_view::npos;
}

}  // namespace leafloom

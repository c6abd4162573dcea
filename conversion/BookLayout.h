#pragma once
// What every part of the text layout shares: the layout settings, the font's measurements and
// the hook for pending events.

#include <cstdint>
#include <functional>
#include <string_view>

namespace leafloom {

/// Lets the front end handle pending events; called per character, so keep it cheap.
using PendingEventsHook = std::function<void()>;

/// How much of a page the margins take.
enum class PageLayout : std::uint8_t {
  Standard,  ///< three empty lines on top of every page
  Compact,   ///< one empty line on top, for small screens
};

/// Where display lines may break.
enum class LineBreaking : std::uint8_t {
  Standard,  ///< after the character that takes the line past its threshold, whatever it is
  Chinese,   ///< never before a closing mark that fits the line, never after an opening mark
};

/// What a book's layout needs besides the metrics.
struct BookLayout {
  PageLayout Page = PageLayout::Standard;
  LineBreaking Breaking = LineBreaking::Standard;
  /// A chapter heading starts a new page, and every page tells how it opens (PageOpening).
  bool Chapters = false;
};

/// The measurements of the page raster's font and the raster's size, in pixels.
struct TextMetrics {
  std::int32_t NarrowWidth = 0;  ///< width of "a"
  std::int32_t WideWidth = 0;    ///< width of "中"
  std::int32_t LineHeight = 0;   ///< height of "国"
  std::int32_t Width = 0;        ///< W
  std::int32_t Height = 0;       ///< H
};

namespace detail {

inline constexpr std::string_view kCrLf = "\r\n";

inline void Notify(const PendingEventsHook& processEvents) {
  if (processEvents) processEvents();
}

inline bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace detail

}  // namespace leafloom

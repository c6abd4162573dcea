#pragma once
// Chapter headings: which source lines are headings, read whole or unit by unit, and the titles
// pages open with.

#include <cstdint>
#include <string>
#include <string_view>

namespace leafloom {

/// A chapter heading: after leading spaces (ASCII or U+3000), either 第, one or more digits
/// (ASCII or full-width) or Chinese numerals (零〇一二三四五六七八九十百千万两), then one of
/// 章回节卷集部篇, in a line of at most 40 characters not counting the spaces around it; or
/// "Chapter" or "CHAPTER", one or more spaces and ASCII digits, followed by the end of the line
/// or by something other than a letter or digit.
bool IsChapterHeading(std::u16string_view line);

namespace detail {

/// The spaces around a heading or a title, which are no part of it.
inline bool IsLineSpace(char16_t unit) { return unit == u' ' || unit == u'\u3000'; }

/// The units as UTF-8 without the spaces around them, cut to `most` characters (a surrogate
/// pair is one), a tab as a space.
std::string TitleOf(std::u16string_view units, std::size_t most = std::u16string_view::npos);

/// IsChapterHeading of a source line decided while its units come: "no" as soon as no end of
/// the line could make it a heading, "yes" before the end only for "Chapter 3" and the like,
/// which nothing after the number can undo.
class HeadingScan {
 public:
  void Add(char16_t unit);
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

  void Count(char16_t unit);

  State state_ = State::Leading;
  std::uint64_t numerals_ = 0;
  std::uint64_t characters_ = 0;
  std::uint64_t spaces_ = 0;  // after the last character that counts, not yet counted
  bool afterHigh_ = false;
  std::size_t matched_ = 0;
  bool title_ = true;
  bool capitals_ = true;
};

}  // namespace detail

}  // namespace leafloom

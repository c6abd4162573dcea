/*
 * Recognises chapter headings and turns heading lines into UTF-8 titles. IsChapterHeading feeds a
 * line's UTF-16 units one at a time to a HeadingScan, whose state machine follows either the
 * 第-numerals-unit form or the Chapter/CHAPTER-number form, and stops reading once the scan is
 * Settled. Count keeps the 40-character limit of the 第 form, holding trailing spaces back so they
 * count only when another character follows them. TitleOf trims the spaces around a title, joins
 * surrogate pairs and does its own UTF-8 encoding.
 */
#include "conversion/ChapterHeadings.h"

#include "conversion/BookLayout.h"

namespace leafloom {

namespace detail {

namespace {

// The length limit that Count checks. Only the 第 form counts characters, so only that form has a
// limit.
constexpr std::size_t kMostHeadingCharacters = 40;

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

// Encodes one code point as one to four UTF-8 bytes, chosen by its range. A joined surrogate pair
// yields at most U+10FFFF, which fits the four-byte branch.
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

}  // namespace

std::string TitleOf(std::u16string_view units, std::size_t most) {
  std::size_t begin = 0;
  std::size_t end = units.size();
  while (begin < end && IsLineSpace(units[begin])) ++begin;
  while (end > begin && IsLineSpace(units[end - 1])) --end;
  std::string title;
  // Both `i` and `characters` step once per loop, and a surrogate pair advances `i` once more
  // inside it. So `most` limits characters rather than units, and the default npos keeps every
  // character.
  for (std::size_t i = begin, characters = 0; i < end && characters < most; ++i, ++characters) {
    char32_t c = units[i];
    if (IsHighSurrogate(units[i]) && i + 1 < end && IsLowSurrogate(units[i + 1])) {
      c = 0x10000 + ((char32_t{units[i]} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00);
      ++i;
    }
    // A tab would split a line of the list of contents into one more column.
    AppendUtf8(title, c == U'\t' ? U' ' : c);
  }
  return title;
}

// Leading spaces return before Count, so they stay outside the limit. The Word path never calls
// Count, so a Chapter heading may be of any length.
void HeadingScan::Add(char16_t unit) {
  switch (state_) {
    case State::Leading:
      if (IsLineSpace(unit)) return;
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
        // A running title such as "第一次见面" is no heading: the numerals must end in a unit.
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
      // Both spellings are followed at once, and matched_ starts at 1 because Leading took the C.
      // For example, "ChAPTER" loses the capitals at h and the title spelling at A, and ends in
      // No.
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
      // "Chapter 3" and "CHAPTER 12: The Sea", but not "Chapter 3rd".
      if (IsAsciiDigit(unit)) return;
      // A letter right after the digits undoes the heading. Anything else settles Yes, so
      // IsChapterHeading reads no more of the line.
      state_ = IsAsciiLetter(unit) ? State::No : State::Yes;
      return;
    case State::Yes:
    case State::No:
      return;
  }
}

// Counts the characters up to the last one that is no space, a surrogate pair as one.
void HeadingScan::Count(char16_t unit) {
  if (IsLineSpace(unit)) {
    ++spaces_;
    afterHigh_ = false;
    return;
  }
  // Pending spaces count once another character follows them, and a low surrogate right after a
  // high one adds nothing. Example: "第一章  序" counts 3 up to 章, then 3 + 2 + 1 = 6 at 序.
  characters_ += spaces_ + (afterHigh_ && IsLowSurrogate(unit) ? 0 : 1);
  spaces_ = 0;
  afterHigh_ = IsHighSurrogate(unit);
  if (characters_ > kMostHeadingCharacters) state_ = State::No;
}

}  // namespace detail

bool IsChapterHeading(std::u16string_view line) {
  detail::HeadingScan scan;
  for (const char16_t unit : line) {
    if (scan.Settled()) break;
    scan.Add(unit);
  }
  return scan.HeadingAtEnd();
}

}  // namespace leafloom

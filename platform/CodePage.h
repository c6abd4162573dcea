#pragma once
// The platform's ANSI code page (GB18030, the superset of code page 936 that holds every
// character) and conversions through iconv. Whatever does not convert becomes "?".

#include <string>
#include <string_view>

namespace leafloom {

/// ANSI bytes to UTF-16 code units; undecodable bytes each become "?".
std::u16string AnsiToUtf16(std::string_view bytes);

/// ANSI bytes to code points (for drawing); undecodable bytes each become "?".
std::u32string AnsiToUtf32(std::string_view bytes);

/// One UTF-16 code unit to ANSI bytes; a lone surrogate half becomes "?".
std::string Utf16UnitToAnsi(char16_t unit);

/// Appends the ANSI bytes of one UTF-16 code unit (cheap: a table built once per process).
void AppendUtf16UnitAsAnsi(std::string& out, char16_t unit);

/// A surrogate pair (one character outside the BMP) to ANSI bytes.
std::string Utf16PairToAnsi(char16_t high, char16_t low);

/// True when iconv can decode the encoding name ("auto" counts as known).
bool IsKnownEncoding(const std::string& name);

/// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

/// A book's bytes in the named encoding turned into ANSI bytes. "auto" means UTF-16 (little or
/// big endian) when the bytes start with its byte-order mark, UTF-8 when they start with the
/// UTF-8 mark or are valid UTF-8, otherwise ANSI as it is. A leading byte-order mark is not text;
/// "utf-16" without one is little endian. A U+0000 character comes out as a 0 byte (where the text
/// ends), and only a U+0000 does. Raises EConvertError for an encoding iconv does not know.
std::string DecodeBookText(std::string_view bytes, const std::string& encoding);

/// UTF-8 text (our own sources) to ANSI bytes.
std::string Utf8ToAnsi(std::string_view utf8);

/// ANSI bytes to UTF-8 (for display on a UTF-8 terminal and in tests).
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace leafloom

#pragma once
// The platform's ANSI code page (GB18030, the superset of code page 936 that holds every
// character) and conversions through iconv. Whatever does not convert becomes "?".

#include <cstddef>
#include <cstdint>
#include <memory>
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

/// IsValidUtf8 of bytes handed over in pieces of any size: a book is checked while it is read,
/// without holding it.
class Utf8Validator {
 public:
  void Add(std::string_view bytes);
  /// True when everything added so far is well-formed UTF-8 and no sequence is left open.
  bool Valid() const { return valid_ && due_ == 0; }

 private:
  bool valid_ = true;
  int due_ = 0;  // continuation bytes still to come
  std::uint32_t codePoint_ = 0;
  std::uint32_t least_ = 0;  // an overlong form stays below this
};

/// AnsiToUtf16 of text handed over in pieces of any size: a character cut at a piece's end is
/// completed by the next piece, so a long line is decoded without holding it.
class AnsiToUtf16Decoder {
 public:
  AnsiToUtf16Decoder();
  ~AnsiToUtf16Decoder();
  AnsiToUtf16Decoder(const AnsiToUtf16Decoder&) = delete;
  AnsiToUtf16Decoder& operator=(const AnsiToUtf16Decoder&) = delete;

  /// The code units of the next bytes, valid until the next call.
  std::u16string_view Decode(std::string_view bytes);
  /// Ends the text (a sequence left open becomes "?"); the next Decode starts a new one.
  std::u16string_view Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// DecodeBookText of a book handed over in pieces of any size, with the same text in the end.
class BookDecoder {
 public:
  /// `head` holds the book's first bytes (three, or all of a shorter book): the byte-order marks
  /// are read there. `wholeBookIsUtf8` tells whether the whole book is well-formed UTF-8, which
  /// only "auto" asks. Raises EConvertError for an encoding iconv does not know.
  BookDecoder(const std::string& encoding, std::string_view head, bool wholeBookIsUtf8);
  ~BookDecoder();
  BookDecoder(const BookDecoder&) = delete;
  BookDecoder& operator=(const BookDecoder&) = delete;

  /// The ANSI text of the book's next bytes, valid until the next call (it may be the bytes
  /// themselves). A sequence cut at their end waits for the next call.
  std::string_view Decode(std::string_view bytes);
  /// The rest of the text: a sequence left open at the book's end becomes "?".
  std::string_view Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// A book's bytes in the named encoding turned into ANSI bytes. "auto" means UTF-16 (little or
/// big endian) when the bytes start with its byte-order mark, UTF-8 when they start with the
/// UTF-8 mark or are valid UTF-8, otherwise ANSI as it is. A leading byte-order mark is not text;
/// "utf-16" without one is little endian. A U+0000 character comes out as a 0 byte (where the text
/// ends), and only a U+0000 does. Raises EConvertError for an encoding iconv does not know.
/// BookDecoder over the whole text.
std::string DecodeBookText(std::string_view bytes, const std::string& encoding);

/// UTF-8 text (our own sources) to ANSI bytes.
std::string Utf8ToAnsi(std::string_view utf8);

/// ANSI bytes to UTF-8 (for display on a UTF-8 terminal and in tests).
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace leafloom

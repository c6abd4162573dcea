/*
 * Provides iconv_open, iconv and iconv_close in the leafloom namespace, converting into GB18030,
 * UTF-8, or UTF-16 or UTF-32 in either byte order. A GB18030 source is decoded here from generated
 * tables. Every other source is handed to the C library's iconv, which yields UTF-32LE one
 * character at a time. Each character then goes through EncodeOne into the target form. The handle
 * is a heap Converter cast to iconv_t, made by iconv_open and freed by iconv_close, and the
 * GB18030 encoding table is built once and shared.
 */
#include "platform/web/WebIconv.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Gb18030Tables.h"

namespace leafloom {

namespace {

enum class Form : std::uint8_t { Gb18030, Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be, Library };

// After iconv_open, From is Gb18030 or Library and To is never Library, so Library is open exactly
// when From is Library.
struct Converter {
  Form From = Form::Library;
  Form To = Form::Library;
  ::iconv_t Library = reinterpret_cast<::iconv_t>(-1);  // from `From` to UTF-32LE
};

// Upper-cases ASCII letters and drops hyphens and underscores, so "utf-8", "UTF_8" and "Utf8" all
// become "UTF8".
std::string Normalised(const char* name) {
  std::string n;
  for (const char* p = name; *p; ++p)
    if (*p != '-' && *p != '_') n += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
  return n;
}

// Names glibc knows that the C library here knows otherwise or not at all; UCS-2 without a mark
// is in the machine's order in glibc (little endian on the machines the native build runs on).
const char* LibraryName(const char* name) {
  const std::string n = Normalised(name);
  if (n == "CP936") return "GBK";
  if (n == "EUCCN") return "GB2312";
  if (n == "UCS2") return "UCS-2LE";
  return name;
}

Form FormNamed(const char* name) {
  const std::string n = Normalised(name);
  if (n == "GB18030") return Form::Gb18030;
  if (n == "UTF8") return Form::Utf8;
  if (n == "UTF16LE") return Form::Utf16Le;
  if (n == "UTF16BE") return Form::Utf16Be;
  if (n == "UTF32LE") return Form::Utf32Le;
  if (n == "UTF32BE") return Form::Utf32Be;
  return Form::Library;
}

// Cut means the input ends inside a character (EINVAL); Bad means the bytes are no code (EILSEQ).
enum class Result : std::uint8_t { Done, Bad, Cut };

// Position of a four-byte code, with the last byte varying fastest: bytes 2 and 4 take ten values
// from 0x30, and byte 3 takes 126 values from 0x81. 0x81 0x30 0x81 0x31 is 1, and 0x81 0x30 0x82
// 0x30 is 10.
constexpr std::uint32_t FourByteIndex(unsigned b1, unsigned b2, unsigned b3, unsigned b4) {
  return (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
}
// ((0x90 - 0x81) * 10 * 126) * 10 = 189000, the index decoded as U+10000.
constexpr std::uint32_t kPlanesStart = FourByteIndex(0x90, 0x30, 0x81, 0x30);

// The character of a code the tables do not hold; kNone when there is no such exception.
std::uint32_t DecodeException(int length, std::uint32_t bytes, bool& found) {
  for (const gb18030::DecodeException* e = gb18030::kDecodeExceptions; e->Length != 0; ++e)
    if (e->Length == length && e->Bytes == bytes) {
      found = true;
      return e->Character;
    }
  found = false;
  return gb18030::kNone;
}

Result DecodeGb18030(const unsigned char* p, std::size_t size, char32_t& c, std::size_t& length) {
  bool found = false;
  const unsigned b1 = p[0];
  // An exception may give any of these one-byte codes a character; without one, only the bytes
  // below 0x80 decode.
  if (b1 < 0x80 || b1 == 0x80 || b1 == 0xFF) {
    const std::uint32_t e = DecodeException(1, b1, found);
    if (!found && b1 >= 0x80) return Result::Bad;
    c = found ? e : b1;
    length = 1;
    return c == gb18030::kNone ? Result::Bad : Result::Done;
  }
  if (size < 2) return Result::Cut;
  const unsigned b2 = p[1];
  std::uint32_t character = gb18030::kNone;
  if (b2 >= 0x30 && b2 <= 0x39) {
    // A third byte that no code allows is reported as Bad at once, not as Cut while waiting for a
    // fourth byte.
    if (size >= 3 && (p[2] < 0x81 || p[2] == 0xFF)) return Result::Bad;
    if (size < 4) return Result::Cut;
    const unsigned b3 = p[2];
    const unsigned b4 = p[3];
    if (b4 < 0x30 || b4 > 0x39) return Result::Bad;
    const std::uint32_t index = FourByteIndex(b1, b2, b3, b4);
    const std::uint32_t packed = b1 << 24 | b2 << 16 | b3 << 8 | b4;
    // Only lead bytes up to 0x84 are in the four-byte table; higher leads have exceptions and,
    // from 0x90, the arithmetic mapping of the supplementary planes.
    if (b1 <= 0x84) {
      const std::uint16_t entry = gb18030::kFourByte[index];
      character = entry == gb18030::kSeeExceptions ? DecodeException(4, packed, found)
                  : entry == gb18030::kNoneEntry   ? gb18030::kNone
                                                   : entry;
    } else {
      character = DecodeException(4, packed, found);
      // For example, 0x90 0x30 0x81 0x30 has index kPlanesStart and decodes to U+10000; an index
      // that would pass U+10FFFF stays kNone and is Bad.
      if (!found && b1 >= 0x90 && index - kPlanesStart + 0x10000 <= 0x10FFFF)
        character = index - kPlanesStart + 0x10000;
    }
    length = 4;
  } else if (b2 >= 0x40 && b2 <= 0xFE) {
    // There are 191 second bytes (0x40-0xFE) per lead byte, so 0x82 0x41 is entry 191 + 1 = 192. A
    // second byte outside both ranges leaves kNone.
    const std::uint16_t entry = gb18030::kTwoByte[(b1 - 0x81) * 191 + (b2 - 0x40)];
    character = entry == gb18030::kSeeExceptions ? DecodeException(2, b1 << 8 | b2, found)
                : entry == gb18030::kNoneEntry   ? gb18030::kNone
                                                 : entry;
    length = 2;
  }
  if (character == gb18030::kNone) return Result::Bad;
  c = character;
  return Result::Done;
}

// The GB18030 code of every BMP character, packed with its first byte highest (0: none), made
// in the order the tables' generator checked it against the C library: the first code that
// decodes to a character encodes it.
class Gb18030Encoder {
 public:
  // Take keeps the first code it sees for a character, so the order of the passes decides which
  // code wins: one-byte exceptions, then two-byte codes, then the four-byte table, then four-byte
  // exceptions with lead bytes past 0x84.
  Gb18030Encoder() : bmp_(0x10000, 0) {
    for (unsigned b = 0; b < 0x80; ++b) bmp_[b] = b;
    for (const gb18030::DecodeException* e = gb18030::kDecodeExceptions; e->Length != 0; ++e)
      if (e->Length == 1) Take(e->Character, e->Bytes);
    for (unsigned i = 0; i < 126 * 191; ++i) {
      const std::uint32_t bytes = (0x81 + i / 191) << 8 | (0x40 + i % 191);
      const std::uint16_t entry = gb18030::kTwoByte[i];
      if (entry == gb18030::kSeeExceptions) {
        bool found = false;
        Take(DecodeException(2, bytes, found), bytes);
      } else if (entry != gb18030::kNoneEntry) {
        Take(entry, bytes);
      }
    }
    // This inverts FourByteIndex. For i = 12601, the bytes are 12601 / 12600 = 1 giving 0x82,
    // 12601 / 1260 % 10 = 0 giving 0x30, 12601 / 10 % 126 = 0 giving 0x81, and 12601 % 10 = 1
    // giving 0x31.
    for (unsigned i = 0; i < std::size(gb18030::kFourByte); ++i) {
      const std::uint32_t bytes = (0x81 + i / 12600) << 24 | (0x30 + i / 1260 % 10) << 16 |
                                  (0x81 + i / 10 % 126) << 8 | (0x30 + i % 10);
      const std::uint16_t entry = gb18030::kFourByte[i];
      if (entry == gb18030::kSeeExceptions) {
        bool found = false;
        Take(DecodeException(4, bytes, found), bytes);
      } else if (entry != gb18030::kNoneEntry) {
        Take(entry, bytes);
      }
    }
    for (const gb18030::DecodeException* e = gb18030::kDecodeExceptions; e->Length != 0; ++e)
      if (e->Length == 4 && (e->Bytes >> 24) > 0x84) Take(e->Character, e->Bytes);
  }

  /// The code's bytes and their count; 0 when the character has none.
  int Encode(char32_t c, unsigned char* out) const {
    // Encode exceptions take precedence over every table; the list ends at an entry whose Length
    // and Character are both zero.
    for (const gb18030::EncodeException* e = gb18030::kEncodeExceptions;
         e->Length != 0 || e->Character != 0; ++e)
      if (e->Character == c) return Put(e->Bytes, e->Length, out);
    if (c < 0x80) return Put(c, 1, out);
    if (c < 0x10000) {
      const std::uint32_t packed = bmp_[c];
      if (packed == 0) return 0;
      // The size of the packed value gives the length: up to 0xFF is one byte, up to 0xFFFF is
      // two, otherwise four. For example, 0x8140 is written as 0x81 0x40.
      return Put(packed, packed <= 0xFF ? 1 : packed <= 0xFFFF ? 2 : 4, out);
    }
    if (c > 0x10FFFF) return 0;
    // An earlier code (a two-byte one) may stand for a character of another plane.
    for (const gb18030::DecodeException* e = gb18030::kDecodeExceptions; e->Length != 0; ++e)
      if (e->Character == c) return Put(e->Bytes, e->Length, out);
    // U+10000 gives index 189000 and the bytes 0x90 0x30 0x81 0x30.
    const std::uint32_t index = kPlanesStart + (c - 0x10000);
    const std::uint32_t packed = (0x81 + index / 12600) << 24 | (0x30 + index / 1260 % 10) << 16 |
                                 (0x81 + index / 10 % 126) << 8 | (0x30 + index % 10);
    return Put(packed, 4, out);
  }

 private:
  // Only BMP characters from 0x80 have a slot here; a slot that is already set is kept.
  void Take(std::uint32_t c, std::uint32_t bytes) {
    if (c < 0x80 || c >= 0x10000 || bmp_[c] != 0) return;
    bmp_[c] = bytes;
  }
  static int Put(std::uint32_t packed, int length, unsigned char* out) {
    for (int i = 0; i < length; ++i)
      out[i] = static_cast<unsigned char>(packed >> 8 * (length - 1 - i));
    return length;
  }

  // Indexed by code point; 0 means the character has no code, and ASCII never reaches this table.
  std::vector<std::uint32_t> bmp_;
};

// Built on the first call (a local static's initialisation is thread-safe) and shared by every
// later call.
const Gb18030Encoder& Gb18030() {
  static const Gb18030Encoder encoder;
  return encoder;
}

// The bytes of one character in a Unicode form or GB18030; 0 when it has none there.
int EncodeOne(Form to, char32_t c, unsigned char* out) {
  // Surrogates and values past U+10FFFF have no encoding in any form, so iconv stops on them with
  // EILSEQ.
  const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  if (surrogate || c > 0x10FFFF) return 0;
  switch (to) {
    case Form::Gb18030:
      return Gb18030().Encode(c, out);
    case Form::Utf8:
      // For example, U+00E9 becomes 0xC0 | 0xE9 >> 6 = 0xC3, then 0x80 | 0x29 = 0xA9.
      if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
      }
      if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | c >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
      }
      if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | c >> 12);
        out[1] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
      }
      out[0] = static_cast<unsigned char>(0xF0 | c >> 18);
      out[1] = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
      out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      return 4;
    case Form::Utf16Le:
    case Form::Utf16Be: {
      const int high = to == Form::Utf16Be ? 0 : 1;
      auto unit = [&](char16_t u, unsigned char* at) {
        at[high] = static_cast<unsigned char>(u >> 8);
        at[1 - high] = static_cast<unsigned char>(u);
      };
      if (c < 0x10000) {
        unit(static_cast<char16_t>(c), out);
        return 2;
      }
      // U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D (0xF600 >> 10 = 0x3D) and 0xDE00 (low
      // ten bits 0x200).
      unit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), out);
      unit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)), out + 2);
      return 4;
    }
    case Form::Utf32Le:
    case Form::Utf32Be:
      for (int i = 0; i < 4; ++i)
        out[to == Form::Utf32Be ? 3 - i : i] = static_cast<unsigned char>(c >> 8 * i);
      return 4;
    // iconv_open refuses a library target, so a handle it made never reaches this case.
    case Form::Library:
      break;
  }
  return 0;
}

}  // namespace

iconv_t iconv_open(const char* to, const char* from) {
  auto converter = std::make_unique<Converter>();
  converter->From = FormNamed(from);
  converter->To = FormNamed(to);
  if (converter->To == Form::Library) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  // Every source but GB18030, including the Unicode forms, is decoded by the C library. If the
  // library refuses the name, its -1 and errno are returned and the converter is freed.
  if (converter->From != Form::Gb18030) {
    converter->From = Form::Library;
    converter->Library = ::iconv_open("UTF-32LE", LibraryName(from));
    if (converter->Library == reinterpret_cast<::iconv_t>(-1)) return converter->Library;
  }
  return reinterpret_cast<iconv_t>(converter.release());
}

std::size_t iconv(iconv_t cd, char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) {
  Converter& converter = *reinterpret_cast<Converter*>(cd);
  if (in == nullptr || *in == nullptr) {
    // No encoding written here keeps a shift state: a reset writes nothing.
    if (converter.From == Form::Library)
      ::iconv(converter.Library, nullptr, nullptr, nullptr, nullptr);
    return 0;
  }
  // One character per pass. The pointers move only after that character's bytes are written, so on
  // any error *in still points at the character that stopped the conversion.
  while (*inLeft > 0) {
    char32_t c = 0;
    std::size_t length = 0;
    if (converter.From == Form::Gb18030) {
      const Result result =
          DecodeGb18030(reinterpret_cast<const unsigned char*>(*in), *inLeft, c, length);
      if (result != Result::Done) {
        errno = result == Result::Cut ? EINVAL : EILSEQ;
        return static_cast<std::size_t>(-1);
      }
    } else {
      unsigned char unit[4];
      char* src = *in;
      std::size_t srcLeft = *inLeft;
      char* dst = reinterpret_cast<char*>(unit);
      std::size_t dstLeft = sizeof unit;
      // With room for a single UTF-32 unit, the library converts at most one character and then
      // reports E2BIG, which here only means it stopped.
      const std::size_t rc = ::iconv(converter.Library, &src, &srcLeft, &dst, &dstLeft);
      if (dstLeft == sizeof unit) {
        // Nothing came out: a byte-order mark taken, or the character does not decode.
        *in = src;
        *inLeft = srcLeft;
        // Other errors keep the library's errno; consumed bytes that give no output are skipped.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return rc;
        continue;
      }
      // The unit is little endian: 0x41 0x00 0x00 0x00 is 'A'. length is the number of bytes the
      // library consumed.
      c = static_cast<char32_t>(unit[0] | unit[1] << 8 | unit[2] << 16 | unit[3] << 24);
      length = static_cast<std::size_t>(src - *in);
    }
    unsigned char bytes[4];
    const int count = EncodeOne(converter.To, c, bytes);
    if (count == 0) {
      errno = EILSEQ;
      return static_cast<std::size_t>(-1);
    }
    if (*outLeft < static_cast<std::size_t>(count)) {
      errno = E2BIG;
      return static_cast<std::size_t>(-1);
    }
    std::memcpy(*out, bytes, static_cast<std::size_t>(count));
    *out += count;
    *outLeft -= static_cast<std::size_t>(count);
    *in += length;
    *inLeft -= length;
  }
  // Returns 0 when all input is converted, not a count of irreversible conversions.
  return 0;
}

int iconv_close(iconv_t cd) {
  // Takes back ownership of the Converter so that it is deleted on return.
  std::unique_ptr<Converter> converter(reinterpret_cast<Converter*>(cd));
  if (converter->From == Form::Library) ::iconv_close(converter->Library);
  return 0;
}

}  // namespace leafloom

#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Errors.h"

namespace leafloom {

namespace {

constexpr const char* kAnsi = "GB18030";
constexpr const char* kUtf16 = "UTF-16LE";

class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Converter() {
    if (Valid()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  /// Converts everything; an input unit that does not convert is skipped and `replacement`
  /// (already in the target encoding) is written in its place.
  std::string Run(const char* data, std::size_t size, std::size_t unitSize,
                  std::string_view replacement) {
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.resize(size * 2 + 16);
    char* in = const_cast<char*>(data);
    std::size_t inLeft = size;
    std::size_t used = 0;
    while (inLeft > 0) {
      char* dst = out.data() + used;
      std::size_t dstLeft = out.size() - used;
      const std::size_t rc = iconv(handle_, &in, &inLeft, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (rc != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
      } else if (errno == EILSEQ) {
        Put(out, used, replacement);
        const std::size_t skip = std::min(unitSize, inLeft);
        in += skip;
        inLeft -= skip;
      } else {  // EINVAL: an incomplete sequence at the end
        Put(out, used, replacement);
        break;
      }
    }
    // Flush any shift state of stateful encodings.
    for (;;) {
      char* dst = out.data() + used;
      std::size_t dstLeft = out.size() - used;
      const std::size_t rc = iconv(handle_, nullptr, nullptr, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (rc != static_cast<std::size_t>(-1) || errno != E2BIG) break;
      out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
  }

 private:
  static void Put(std::string& out, std::size_t& used, std::string_view bytes) {
    if (out.size() < used + bytes.size()) out.resize((used + bytes.size()) * 2);
    std::memcpy(out.data() + used, bytes.data(), bytes.size());
    used += bytes.size();
  }

  iconv_t handle_;
};

Converter& AnsiToUtf16Converter() {
  thread_local Converter converter(kUtf16, kAnsi);
  return converter;
}

const std::string_view kQuestionUtf16("?\0", 2);

// ANSI bytes of every BMP code unit, built once: wrapping converts every character of a book
// one code unit at a time, far too often for an iconv call each.
struct UnitTable {
  std::vector<std::uint32_t> Bytes = std::vector<std::uint32_t>(0x10000);
  std::vector<std::uint8_t> Length = std::vector<std::uint8_t>(0x10000);
};

const UnitTable& Units() {
  static UnitTable table;
  static std::once_flag once;
  std::call_once(once, [] {
    Converter converter(kAnsi, kUtf16);
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
      std::uint32_t packed = '?';
      std::uint8_t length = 1;
      if ((u < 0xD800 || u > 0xDFFF) && converter.Valid()) {
        const char unit[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        const std::string bytes = converter.Run(unit, 2, 2, "?");
        if (!bytes.empty() && bytes.size() <= 4) {
          packed = 0;
          for (std::size_t i = 0; i < bytes.size(); ++i)
            packed |= std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << (8 * i);
          length = static_cast<std::uint8_t>(bytes.size());
        }
      }
      table.Bytes[u] = packed;
      table.Length[u] = length;
    }
  });
  return table;
}

std::string NormalisedName(const std::string& name) {
  std::string n;
  for (char c : name)
    if (c != '-' && c != '_') n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return n;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

}  // namespace

std::u16string AnsiToUtf16(std::string_view bytes) {
  const std::string raw = AnsiToUtf16Converter().Run(bytes.data(), bytes.size(), 1, kQuestionUtf16);
  std::u16string result(raw.size() / 2, u'\0');
  for (std::size_t i = 0; i < result.size(); ++i)
    result[i] = static_cast<char16_t>(static_cast<std::uint8_t>(raw[2 * i]) |
                                      (static_cast<std::uint8_t>(raw[2 * i + 1]) << 8));
  return result;
}

std::u32string AnsiToUtf32(std::string_view bytes) {
  thread_local Converter converter("UTF-32LE", kAnsi);
  const std::string raw =
      converter.Run(bytes.data(), bytes.size(), 1, std::string_view("?\0\0\0", 4));
  std::u32string result(raw.size() / 4, U'\0');
  for (std::size_t i = 0; i < result.size(); ++i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data()) + 4 * i;
    result[i] = static_cast<char32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                      (static_cast<std::uint32_t>(p[3]) << 24));
  }
  return result;
}

void AppendUtf16UnitAsAnsi(std::string& out, char16_t unit) {
  const UnitTable& table = Units();
  std::uint32_t packed = table.Bytes[unit];
  for (std::uint8_t i = 0; i < table.Length[unit]; ++i, packed >>= 8)
    out.push_back(static_cast<char>(packed & 0xFF));
}

std::string Utf16UnitToAnsi(char16_t unit) {
  std::string out;
  AppendUtf16UnitAsAnsi(out, unit);
  return out;
}

std::string Utf16PairToAnsi(char16_t high, char16_t low) {
  thread_local Converter converter(kAnsi, kUtf16);
  const char units[4] = {static_cast<char>(high & 0xFF), static_cast<char>(high >> 8),
                         static_cast<char>(low & 0xFF), static_cast<char>(low >> 8)};
  return converter.Run(units, 4, 4, "?");
}

bool IsKnownEncoding(const std::string& name) {
  if (name == "auto") return true;
  Converter probe(kAnsi, name.c_str());
  return probe.Valid();
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    std::uint32_t min;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

std::string DecodeBookText(std::string_view bytes, const std::string& encoding) {
  std::string from = encoding;
  if (encoding == "auto") {
    // A book saved as "Unicode" is UTF-16 with its mark. Neither mark can start GB18030 text
    // (0xFF is no lead byte, 0xFE 0xFF no pair) nor appear in UTF-8.
    if (bytes.starts_with(kUtf16LeBom)) {
      from = "UTF-16LE";
    } else if (bytes.starts_with(kUtf16BeBom)) {
      from = "UTF-16BE";
    } else {
      const bool bom = bytes.starts_with(kUtf8Bom);
      from = bom || IsValidUtf8(bytes) ? "UTF-8" : kAnsi;
    }
  }
  std::string name = NormalisedName(from);
  // "UTF-16" takes its byte order from the mark; without one it is little endian, as Windows
  // writes it (and as the C library would guess here, though not everywhere).
  if (name == "UTF16") from = name = bytes.starts_with(kUtf16BeBom) ? "UTF16BE" : "UTF16LE";
  // A byte-order mark is not text.
  if (name == "UTF8" && bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  if (name == "UTF16LE" && bytes.starts_with(kUtf16LeBom)) bytes.remove_prefix(kUtf16LeBom.size());
  if (name == "UTF16BE" && bytes.starts_with(kUtf16BeBom)) bytes.remove_prefix(kUtf16BeBom.size());
  // The ANSI code page itself (and its subset GBK) needs no conversion; bytes that do not decode
  // turn into "?" when the layout decodes them.
  if (name == "GB18030" || name == "GBK" || name == "CP936") return std::string(bytes);
  Converter converter(kAnsi, from.c_str());
  if (!converter.Valid()) throw EConvertError("Unknown encoding \"" + encoding + "\"");
  // Skip a whole unit of wide encodings past a bad sequence so the rest stays aligned.
  std::size_t unit = 1;
  if (name.starts_with("UTF16") || name.starts_with("UCS2")) unit = 2;
  if (name.starts_with("UTF32") || name.starts_with("UCS4")) unit = 4;
  return converter.Run(bytes.data(), bytes.size(), unit, "?");
}

std::string Utf8ToAnsi(std::string_view utf8) {
  Converter converter(kAnsi, "UTF-8");
  return converter.Run(utf8.data(), utf8.size(), 1, "?");
}

std::string AnsiToUtf8(std::string_view ansi) {
  Converter converter("UTF-8", kAnsi);
  return converter.Run(ansi.data(), ansi.size(), 1, "?");
}

}  // namespace leafloom

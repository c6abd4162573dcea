#include "platform/CodePage.h"

#include <iconv.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/Errors.h"
#ifdef __EMSCRIPTEN__
// leafloom::iconv_open, iconv and iconv_close, found before the C library's by the calls below.
#include "platform/web/WebIconv.h"
#endif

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
  void Reset() { iconv(handle_, nullptr, nullptr, nullptr, nullptr); }

  /// Converts everything; an input unit that does not convert is skipped and `replacement`
  /// (already in the target encoding) is written in its place.
  std::string Run(const char* data, std::size_t size, std::size_t unitSize,
                  std::string_view replacement) {
    Reset();
    std::string out;
    out.resize(size * 2 + 16);
    std::size_t used = 0;
    Convert(data, size, unitSize, replacement, true, out, used);
    Flush(out, used);
    out.resize(used);
    return out;
  }

  /// Converts into `out` after its first `used` bytes, as Run does. Unless `last`, a sequence
  /// cut at the end may go on in the bytes that follow: it is left for them, and the result
  /// tells how many bytes were taken.
  template <class Char>
  std::size_t Convert(const char* data, std::size_t size, std::size_t unitSize,
                      std::string_view replacement, bool last, std::basic_string<Char>& out,
                      std::size_t& used) {
    char* in = const_cast<char*>(data);
    std::size_t inLeft = size;
    while (inLeft > 0) {
      char* dst = Bytes(out) + used;
      std::size_t dstLeft = ByteSize(out) - used;
      const std::size_t rc = iconv(handle_, &in, &inLeft, &dst, &dstLeft);
      used = ByteSize(out) - dstLeft;
      if (rc != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
      } else if (errno == EILSEQ) {
        // A wide unit cut at the end may be whole once the next bytes come: its skip waits.
        if (!last && inLeft < unitSize) break;
        Put(out, used, replacement);
        const std::size_t skip = std::min(unitSize, inLeft);
        in += skip;
        inLeft -= skip;
      } else {  // EINVAL: an incomplete sequence at the end
        if (!last) break;
        Put(out, used, replacement);
        break;
      }
    }
    return size - inLeft;
  }

  /// Flushes any shift state of stateful encodings.
  template <class Char>
  void Flush(std::basic_string<Char>& out, std::size_t& used) {
    for (;;) {
      char* dst = Bytes(out) + used;
      std::size_t dstLeft = ByteSize(out) - used;
      const std::size_t rc = iconv(handle_, nullptr, nullptr, &dst, &dstLeft);
      used = ByteSize(out) - dstLeft;
      if (rc != static_cast<std::size_t>(-1) || errno != E2BIG) break;
      out.resize(out.size() * 2);
    }
  }

  template <class Char>
  static char* Bytes(std::basic_string<Char>& out) {
    return reinterpret_cast<char*>(out.data());
  }
  template <class Char>
  static std::size_t ByteSize(const std::basic_string<Char>& out) {
    return out.size() * sizeof(Char);
  }

 private:
  template <class Char>
  static void Put(std::basic_string<Char>& out, std::size_t& used, std::string_view bytes) {
    if (ByteSize(out) < used + bytes.size())
      out.resize((used + bytes.size()) * 2 / sizeof(Char) + 1);
    std::memcpy(Bytes(out) + used, bytes.data(), bytes.size());
    used += bytes.size();
  }

  iconv_t handle_;
};

// A Converter over text that comes in pieces: what a piece leaves of a cut sequence is kept and
// put before the next piece, and iconv's state runs on from piece to piece.
template <class Char>
class PieceConverter {
 public:
  PieceConverter(const char* to, const char* from, std::size_t unitSize, std::string replacement)
      : converter_(to, from), unitSize_(unitSize), replacement_(std::move(replacement)) {}
  bool Valid() const { return converter_.Valid(); }

  std::basic_string_view<Char> Decode(std::string_view bytes) {
    used_ = 0;
    if (carry_.empty()) {
      Take(bytes);
    } else {
      // Rare (a piece ends inside a character), and at most one copy of a piece.
      joined_.assign(carry_);
      joined_.append(bytes);
      Take(joined_);
    }
    return View();
  }

  std::basic_string_view<Char> Finish() {
    used_ = 0;
    Reserve(carry_.size());
    converter_.Convert(carry_.data(), carry_.size(), unitSize_, replacement_, true, out_, used_);
    carry_.clear();
    converter_.Flush(out_, used_);
    converter_.Reset();
    return View();
  }

 private:
  void Take(std::string_view bytes) {
    Reserve(bytes.size());
    const std::size_t taken =
        converter_.Convert(bytes.data(), bytes.size(), unitSize_, replacement_, false, out_, used_);
    carry_.assign(bytes.substr(taken));
  }
  void Reserve(std::size_t inputBytes) {
    // As much room as Run starts with: the buffer only grows, once per book or line length.
    const std::size_t bytes = inputBytes * 2 + 16;
    if (out_.size() * sizeof(Char) < bytes) out_.resize(bytes / sizeof(Char) + 1);
  }
  std::basic_string_view<Char> View() const { return {out_.data(), used_ / sizeof(Char)}; }

  Converter converter_;
  const std::size_t unitSize_;
  const std::string replacement_;
  std::basic_string<Char> out_;
  std::size_t used_ = 0;  // bytes
  std::string carry_;
  std::string joined_;
};

Converter& AnsiToUtf16Converter() {
  thread_local Converter converter(kUtf16, kAnsi);
  return converter;
}

const std::string_view kQuestionUtf16("?\0", 2);

// ANSI bytes of each BMP code unit from U+0080 on, looked up when first met and kept: wrapping
// converts every character of a book one code unit at a time, far too often for an iconv call
// each, and a book meets a few thousand of the units. An entry holds the bytes, lowest first; 0
// until looked up (no such unit converts to a zero byte). Their count follows from the bytes, so
// that an entry takes four bytes and the table stays in the caches. Any thread may fill an entry:
// all would store the same value.
constinit std::atomic<std::uint32_t> unitBytes[0x10000]{};

// The length of the GB18030 sequence whose bytes, lowest first, are these: one byte below 0x80,
// four when the second is a digit, else two.
std::size_t AnsiLength(std::uint32_t packed) {
  if ((packed & 0xFF) < 0x80) return 1;
  const std::uint32_t second = (packed >> 8) & 0xFF;
  return second >= 0x30 && second <= 0x39 ? 4 : 2;
}

std::uint32_t LookUpUnit(char16_t u) {
  thread_local Converter converter(kAnsi, kUtf16);
  if ((u < 0xD800 || u > 0xDFFF) && converter.Valid()) {
    const char unit[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    const std::string bytes = converter.Run(unit, 2, 2, "?");
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
      packed |= std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << (8 * i);
    if (!bytes.empty() && bytes.size() == AnsiLength(packed)) return packed;
  }
  return '?';
}

std::uint32_t UnitEntry(char16_t unit) {
  std::atomic<std::uint32_t>& slot = unitBytes[unit];
  std::uint32_t entry = slot.load(std::memory_order_relaxed);
  if (entry == 0) {
    entry = LookUpUnit(unit);
    slot.store(entry, std::memory_order_relaxed);
  }
  return entry;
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

// UTF-16 in the machine's byte order, written straight into char16_t.
constexpr const char* kUtf16Native =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

std::string NativeQuestionUnit() {
  const char16_t unit = u'?';
  return std::string(reinterpret_cast<const char*>(&unit), sizeof unit);
}

}  // namespace

struct AnsiToUtf16Decoder::State {
  PieceConverter<char16_t> Converter{kUtf16Native, kAnsi, 1, NativeQuestionUnit()};
};

AnsiToUtf16Decoder::AnsiToUtf16Decoder() : state_(std::make_unique<State>()) {}
AnsiToUtf16Decoder::~AnsiToUtf16Decoder() = default;

std::u16string_view AnsiToUtf16Decoder::Decode(std::string_view bytes) {
  return state_->Converter.Decode(bytes);
}

std::u16string_view AnsiToUtf16Decoder::Finish() { return state_->Converter.Finish(); }

namespace {

// The encoding a book is decoded from, with what DecodeBookText decides from its first bytes.
struct BookEncoding {
  std::string From;
  std::string Name;           // normalised
  std::size_t MarkBytes = 0;  // a byte-order mark to drop
  std::size_t UnitSize = 1;   // what a bad sequence skips
  bool Ansi = false;          // needs no conversion
};

BookEncoding ResolveBookEncoding(const std::string& encoding, std::string_view head,
                                 bool wholeBookIsUtf8) {
  BookEncoding result;
  std::string from = encoding;
  if (encoding == "auto") {
    // A book saved as "Unicode" is UTF-16 with its mark. Neither mark can start GB18030 text
    // (0xFF is no lead byte, 0xFE 0xFF no pair) nor appear in UTF-8.
    if (head.starts_with(kUtf16LeBom)) {
      from = "UTF-16LE";
    } else if (head.starts_with(kUtf16BeBom)) {
      from = "UTF-16BE";
    } else {
      const bool bom = head.starts_with(kUtf8Bom);
      from = bom || wholeBookIsUtf8 ? "UTF-8" : kAnsi;
    }
  }
  std::string name = NormalisedName(from);
  // "UTF-16" takes its byte order from the mark; without one it is little endian, as Windows
  // writes it (and as the C library would guess here, though not everywhere).
  if (name == "UTF16") from = name = head.starts_with(kUtf16BeBom) ? "UTF16BE" : "UTF16LE";
  // A byte-order mark is not text.
  if (name == "UTF8" && head.starts_with(kUtf8Bom)) result.MarkBytes = kUtf8Bom.size();
  if (name == "UTF16LE" && head.starts_with(kUtf16LeBom)) result.MarkBytes = kUtf16LeBom.size();
  if (name == "UTF16BE" && head.starts_with(kUtf16BeBom)) result.MarkBytes = kUtf16BeBom.size();
  // The ANSI code page itself (and its subset GBK) needs no conversion; bytes that do not decode
  // turn into "?" when the layout decodes them.
  result.Ansi = name == "GB18030" || name == "GBK" || name == "CP936";
  // Skip a whole unit of wide encodings past a bad sequence so the rest stays aligned.
  if (name.starts_with("UTF16") || name.starts_with("UCS2")) result.UnitSize = 2;
  if (name.starts_with("UTF32") || name.starts_with("UCS4")) result.UnitSize = 4;
  result.From = std::move(from);
  result.Name = std::move(name);
  return result;
}

}  // namespace

struct BookDecoder::State {
  std::size_t MarkLeft = 0;
  std::unique_ptr<PieceConverter<char>> Converter;  // none for ANSI books
};

BookDecoder::BookDecoder(const std::string& encoding, std::string_view head, bool wholeBookIsUtf8)
    : state_(std::make_unique<State>()) {
  const BookEncoding book = ResolveBookEncoding(encoding, head, wholeBookIsUtf8);
  state_->MarkLeft = book.MarkBytes;
  if (book.Ansi) return;
  state_->Converter =
      std::make_unique<PieceConverter<char>>(kAnsi, book.From.c_str(), book.UnitSize, "?");
  if (!state_->Converter->Valid()) throw EConvertError("Unknown encoding \"" + encoding + "\"");
}

BookDecoder::~BookDecoder() = default;

std::string_view BookDecoder::Decode(std::string_view bytes) {
  if (state_->MarkLeft > 0) {
    const std::size_t mark = std::min(state_->MarkLeft, bytes.size());
    bytes.remove_prefix(mark);
    state_->MarkLeft -= mark;
  }
  return state_->Converter ? state_->Converter->Decode(bytes) : bytes;
}

std::string_view BookDecoder::Finish() {
  return state_->Converter ? state_->Converter->Finish() : std::string_view();
}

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
  if (unit < 0x80) {
    out.push_back(static_cast<char>(unit));  // ASCII is itself in GB18030
    return;
  }
  const std::uint32_t packed = UnitEntry(unit);
  char bytes[4];
  std::memcpy(bytes, &packed, 4);
  static_assert(std::endian::native == std::endian::little, "the first byte lowest");
  out.append(bytes, AnsiLength(packed));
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
  Utf8Validator validator;
  validator.Add(bytes);
  return validator.Valid();
}

void Utf8Validator::Add(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (valid_ && p < end) {
    const unsigned char c = *p++;
    if (due_ > 0) {
      if ((c & 0xC0) != 0x80) {
        valid_ = false;
        break;
      }
      codePoint_ = (codePoint_ << 6) | (c & 0x3F);
      if (--due_ == 0 && (codePoint_ < least_ || codePoint_ > 0x10FFFF ||
                          (codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF)))
        valid_ = false;
      continue;
    }
    if (c < 0x80) {
      // Most books are mostly ASCII or mostly not: a run of it goes eight bytes at a time.
      while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) break;
        p += 8;
      }
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      due_ = 1, least_ = 0x80, codePoint_ = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      due_ = 2, least_ = 0x800, codePoint_ = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      due_ = 3, least_ = 0x10000, codePoint_ = c & 0x07;
    } else {
      valid_ = false;
    }
  }
}

std::string DecodeBookText(std::string_view bytes, const std::string& encoding) {
  const std::string_view head = bytes.substr(0, kUtf8Bom.size());
  // Only "auto" without a UTF-16 mark asks whether the book is UTF-8.
  const bool utf8 = encoding == "auto" && !head.starts_with(kUtf16LeBom) &&
                    !head.starts_with(kUtf16BeBom) && IsValidUtf8(bytes);
  BookDecoder decoder(encoding, head, utf8);
  std::string text(decoder.Decode(bytes));
  text += decoder.Finish();
  return text;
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

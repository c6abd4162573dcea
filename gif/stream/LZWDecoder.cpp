#include "gif/stream/LZWDecoder.h"

#include <algorithm>
#include <cstring>

namespace leafloom {

namespace {

constexpr std::uint32_t kTableCodes = 4096;
// Strings are copied in pieces of this size, reading and writing up to kCopy - 1 bytes past
// their end; the output keeps that much room before the fast path is left.
constexpr std::ptrdiff_t kCopy = 16;

}  // namespace

// Every string is a run of bytes already written: an index stands in Indices, any other string
// in the frame's output, where the code that made it was decoded (its prefix) and the byte that
// followed (its last). Slot 4096 takes the pending string once the table is full, and is never
// read.
struct LZWDecoder::Tables {
  const std::uint8_t* From[kTableCodes + 1];
  // 0 for every code that is no string yet: clear and end codes, codes above the pending one,
  // and indices that cannot be bytes. The fast path tells them all apart by this one load.
  std::uint16_t Length[kTableCodes + 1];
  std::uint8_t Indices[256 + kCopy];
};

// The tables are left unfilled: Start sets every length, and a string is read only where its
// length is set. Zeroing 40 KiB per decoder cost readers made per small file (the optimiser's
// fuzz target makes several an input) more than their frames did.
LZWDecoder::LZWDecoder() : tables_(new Tables) {
  for (std::size_t i = 0; i < sizeof(tables_->Indices); ++i)
    tables_->Indices[i] = static_cast<std::uint8_t>(i);
}

LZWDecoder::~LZWDecoder() = default;

bool LZWDecoder::Start(std::int32_t minimumCodeSize, std::span<std::uint8_t> out) {
  begin_ = at_ = out.data();
  end_ = at_ + out.size();
  bits_ = 0;
  count_ = 0;
  badCode_ = false;
  stopped_ = true;
  // 12-bit codes must leave room for the clear and end codes.
  if (minimumCodeSize < 1 || minimumCodeSize > 11) {
    minimumCodeSize_ = 0;
    end_ = at_;
    return false;
  }
  minimumCodeSize_ = minimumCodeSize;
  clearCode_ = 1u << minimumCodeSize;
  Tables& t = *tables_;
  const std::uint32_t indices = std::min<std::uint32_t>(clearCode_, 256);
  for (std::uint32_t i = 0; i < indices; ++i) {
    t.From[i] = t.Indices + i;
    t.Length[i] = 1;
  }
  // Up to the end code here, the rest in Clear: each length is set once. memset rather than a
  // loop, which the fuzz builds' comparison hooks would slow down code by code.
  std::memset(t.Length + indices, 0, (clearCode_ + 2 - indices) * sizeof(t.Length[0]));
  nextFree_ = kTableCodes;  // so that Clear empties the whole table above the end code
  Clear();
  stopped_ = at_ == end_;
  return true;
}

void LZWDecoder::Clear() {
  // Only the codes given out since the last clear (and the pending one) can be non-zero.
  const std::uint32_t endCode = clearCode_ + 1;
  std::memset(tables_->Length + endCode + 1, 0, (nextFree_ - endCode) * sizeof(tables_->Length[0]));
  nextFree_ = endCode;
  width_ = minimumCodeSize_ + 1;
  widenAt_ = 1u << width_;
}

bool LZWDecoder::TakeRareCode(std::uint32_t code) {
  if (code == clearCode_) {
    Clear();
    return true;
  }
  badCode_ = code != clearCode_ + 1;
  stopped_ = true;
  return false;
}

bool LZWDecoder::Feed(std::span<const std::uint8_t> bytes) {
  if (stopped_) return false;
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const pEnd = p + bytes.size();
  const std::uint8_t** const from = tables_->From;
  std::uint16_t* const length = tables_->Length;

  // The hot state in locals: every byte stored to the output could alias the members.
  std::uint64_t bits = bits_;
  std::int32_t count = count_;
  std::int32_t width = width_;
  std::uint32_t widenAt = widenAt_;
  std::uint32_t nextFree = nextFree_;
  std::uint8_t* out = at_;
  std::uint8_t* const outEnd = end_;
  const auto save = [&] {
    bits_ = bits;
    count_ = count;
    width_ = width;
    widenAt_ = widenAt;
    nextFree_ = nextFree;
    at_ = out;
  };
  const auto load = [&] {
    width = width_;
    widenAt = widenAt_;
    nextFree = nextFree_;
  };

  for (;;) {
    if (count < width) {
      if (pEnd - p >= 8) {
        // Eight bytes at once; the bits above count that they bring are the stream's next bits
        // either way, so the next load may overlap them.
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        bits |= word << count;
        p += (63 - count) >> 3;
        count |= 56;
      } else {
        while (count <= 56 && p < pEnd) {
          bits |= std::uint64_t{*p++} << count;
          count += 8;
        }
        if (count < width) break;
      }
    }
    const auto code = static_cast<std::uint32_t>(bits & ((1u << width) - 1u));
    bits >>= width;
    count -= width;

    const std::uint32_t n = length[code];
    if (n == 0) [[unlikely]] {
      save();
      if (!TakeRareCode(code)) return false;
      load();
      continue;
    }
    const std::uint8_t* const src = from[code];
    if (outEnd - out >= static_cast<std::ptrdiff_t>(n) + kCopy) [[likely]] {
      // Bytes of the string not yet written when the copy reads them are never among its
      // first n - 1: only the pending string (code == nextFree) ends in its own first byte.
      // A string that starts less than a piece before the output overlaps the piece written:
      // memmove reads the whole piece before it writes (and costs what memcpy does at 16 bytes).
      std::ptrdiff_t i = 0;
      do {
        std::memmove(out + i, src + i, kCopy);
        i += kCopy;
      } while (i < static_cast<std::ptrdiff_t>(n));
      if (code == nextFree) out[n - 1] = src[0];
    } else {
      // Near the end of the frame: byte by byte, which also gets the pending string right, and
      // no further than the output goes.
      const auto room = static_cast<std::uint32_t>(outEnd - out);
      const std::uint32_t take = std::min(n, room);
      for (std::uint32_t i = 0; i < take; ++i) out[i] = src[i];
      if (take == room) {
        out += take;
        stopped_ = true;
        save();
        return false;
      }
    }
    // The pending string (the previous one and this one's first byte) becomes a code, and this
    // one is pending; once the table is full the pending string lands in the spare slot.
    nextFree += nextFree < kTableCodes ? 1u : 0u;
    if (nextFree == widenAt) [[unlikely]] {
      ++width;
      widenAt = width == 12 ? kTableCodes + 1 : 1u << width;
    }
    from[nextFree] = out;
    length[nextFree] = static_cast<std::uint16_t>(n + 1);
    out += n;
  }
  save();
  return true;
}

LZWStatus LZWDecoder::Finish() {
  stopped_ = true;
  if (badCode_) return LZWStatus::BadCode;
  return at_ == end_ && minimumCodeSize_ != 0 ? LZWStatus::Complete : LZWStatus::EndedEarly;
}

}  // namespace leafloom

#include "gif/LZWEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "gif/ReferenceLZWEncoder.h"

namespace leafloom {

namespace {

// Which probe cycle of the reference encoder's 8009-slot table a home slot belongs to. From a
// slot i other than 0 the probes visit 2i, 4i, ... (mod 8009): the 4004 slots reachable from 1
// form cycle 0, the other 4004 cycle 1. Slot 0 lies on no cycle; its probes go on to 8008,
// which lies on cycle 0.
const std::array<std::uint8_t, THashTable::kSlots>& ProbeCycles() {
  static const auto cycles = [] {
    std::array<std::uint8_t, THashTable::kSlots> c;
    c.fill(1);
    c[0] = 2;
    for (std::int32_t i = 1; c[static_cast<std::size_t>(i)] != 0; i = THashTable::NextProbe(i))
      c[static_cast<std::size_t>(i)] = 0;
    return c;
  }();
  return cycles;
}

constexpr std::int32_t kCycleSlots = 4004;

// Keeps count of what the reference table would hold, to know when it would find no empty slot
// for a new string: then it restarts the table, and so must we. Trivial, so that it can live in
// memory from calloc; Reset before use.
class ProbeCycleCount {
 public:
  void Reset() {
    used_[0] = used_[1] = 0;
    slotZeroUsed_ = false;
  }
  /// Counts a new key in; false when the reference table would have had no room for it.
  bool Take(std::uint32_t key) {
    const std::int32_t home = THashTable::HashKey(key);
    std::uint8_t cycle = ProbeCycles()[static_cast<std::size_t>(home)];
    if (cycle == 2) {
      if (!slotZeroUsed_) {
        slotZeroUsed_ = true;
        return true;
      }
      cycle = 0;
    }
    if (used_[cycle] == kCycleSlots) return false;
    ++used_[cycle];
    return true;
  }

 private:
  std::int32_t used_[2];
  bool slotZeroUsed_;
};

// A table holds at most 4095 - first free code strings before it restarts. When that is no
// more than one probe cycle holds (minimum code sizes of 7 and up), the reference table always
// finds room and the count can be skipped.
bool CyclesCanFill(std::int32_t firstFreeCode) { return 4095 - firstFreeCode > kCycleSlots; }

// Packed code bytes gathered before they go to the sub-block writer.
constexpr std::size_t kOutBytes = 16384;

}  // namespace

// A string is carried through the loop as its place: (4095 - code) * 4, the byte offset of its
// column in a row of the string table and an eighth of the byte offset of its row of chunks.
// A walk then goes from string to string by loads alone, with no arithmetic between them. Code
// 4095 is never given out, so place 0 is no string: an empty entry leads there, and nothing
// leads on from it.
constexpr std::uint32_t PlaceOf(std::uint32_t code) { return (4095u - code) * 4u; }
constexpr std::uint32_t CodeOf(std::uint32_t place) { return 4095u - place / 4u; }

// Everything a frame works in, kept by each thread from frame to frame so that a frame neither
// allocates nor clears more than it has used.
struct TLZWEncoder::Tables {
  // The string table: Strings[v << 12 | place / 4] is the place of the string that extends
  // the string at place by index v, 0 when there is none. Grouped by index, the strings of a
  // page's few colours share a few small regions of the table, and only those are ever brought
  // into memory. Empty between frames: each frame empties exactly the entries it wrote.
  std::uint32_t Strings[256 * 4096];
  // Strings of one index repeated: Runs[v][k] is the place of v repeated k + 1 times, valid for
  // k from 1 to RunLength[v] (v alone is code v).
  std::uint16_t Runs[256][4096];
  // Four pixels of the frame's two main colours at once: Chunks[place / 4][k] is the place
  // reached from the string at place by the four pixels of key k (see ChunkKeys), 0 while not
  // known. Strings are only ever added until the table restarts, so a known walk stays right; a
  // code's row is emptied when the code is given out, and the rows of the indices when the
  // table restarts.
  std::uint16_t Chunks[4096][16];
  std::uint32_t Written[4096];  // Written[c]: the entry of Strings that holds code c
  std::uint16_t RunLength[256];
  ProbeCycleCount Cycles;
  std::uint8_t Out[kOutBytes + 16];  // room for an 8-byte store at any byte before kOutBytes
};

namespace {

struct FreeTables {
  void operator()(void* tables) const { std::free(tables); }
};

static_assert(std::endian::native == std::endian::little, "the lowest differing byte comes first");

// The first byte in [from, to) that is not v, or to; eight bytes at a time.
const std::uint8_t* RunEnd(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t v) {
  const std::uint64_t pattern = 0x0101010101010101ull * v;
  while (to - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    const std::uint64_t differ = word ^ pattern;
    if (differ != 0) return from + (std::countr_zero(differ) >> 3);
    from += 8;
  }
  while (from < to && *from == v) ++from;
  return from;
}

// Turns four pixels of two colours a and b into a key of four bits, one per pixel (1 for b),
// and tells when the four are not all of the two.
class ChunkKeys {
 public:
  ChunkKeys(std::uint8_t a, std::uint8_t b)
      : a_(0x01010101u * a),
        differ_(static_cast<std::uint32_t>(a ^ b)),
        shift_(differ_ == 0 ? 0 : std::countr_zero(differ_)) {}
  /// The key of the four pixels at p, or -1 when one of them is neither colour.
  std::int32_t operator()(const std::uint8_t* p) const {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    const std::uint32_t fromA = word ^ a_;  // each byte 0 for a, a ^ b for b
    const std::uint32_t isB = (fromA >> shift_) & 0x01010101u;
    if (isB * differ_ != fromA) return -1;
    // Gathers the four flag bits into bits 24..27; no two partial products share a bit.
    return static_cast<std::int32_t>((isB * 0x08040201u) >> 24);
  }

 private:
  std::uint32_t a_;
  std::uint32_t differ_;
  std::int32_t shift_;
};

}  // namespace

TLZWEncoder::Tables& TLZWEncoder::TablesOfThisThread() {
  // calloc: fresh zero pages from the system, so that only the entries frames touch ever take
  // memory (a zeroing constructor would touch all of it).
  thread_local const std::unique_ptr<Tables, FreeTables> tables(
      static_cast<Tables*>(std::calloc(1, sizeof(Tables))));
  if (!tables) throw std::bad_alloc();
  return *tables;
}

TLZWEncoder::TLZWEncoder() = default;
TLZWEncoder::~TLZWEncoder() = default;

void TLZWEncoder::RestartTable() {
  Tables& t = *tables_;
  const auto first = static_cast<std::uint32_t>(firstFreeCode_);
  for (std::uint32_t code = first; code < nextFreeCode_; ++code) t.Strings[t.Written[code]] = 0;
  std::fill(std::begin(t.RunLength), std::end(t.RunLength), std::uint16_t{0});
  // Every code the next string can start from is an index or a code given out from now on.
  const std::uint32_t roots = std::max<std::uint32_t>(first, 256);
  std::memset(t.Chunks[4096 - roots], 0, sizeof(t.Chunks[0]) * roots);
  t.Cycles.Reset();
  packWidth_ = startCodeWidth_;
  packWidthLimit_ = (1 << startCodeWidth_) - 1;
  nextFreeCode_ = first;
}

void TLZWEncoder::EmitCode(std::int32_t code) {
  // Only the end code comes this way; it closes the stream, so no width change follows.
  PackCode(code);
}

void TLZWEncoder::StartNewTable() {
  TGIFEncoder::StartNewTable();
  codeWidth_ = startCodeWidth_;
  widthLimit_ = (1 << codeWidth_) - 1;
  clearPending_ = false;
  RestartTable();
}

void TLZWEncoder::FlushOut() {
  std::uint8_t* const begin = tables_->Out;
  const auto count = static_cast<std::int32_t>(packOut_ - begin);
  packOut_ = begin;
  writer_->WriteBytes(begin, count);
}

void TLZWEncoder::HandOver() {
  // Whole bytes go to the writer; what is left of a byte stays with the base class, which
  // packs the end code after it.
  while (packBitCount_ >= 8) {
    *packOut_++ = static_cast<std::uint8_t>(packBits_);
    packBits_ >>= 8;
    packBitCount_ -= 8;
  }
  if (packOut_ != tables_->Out) FlushOut();
  accumulator_ = static_cast<std::uint32_t>(packBits_);
  pendingBits_ = packBitCount_;  // may be below zero after an index equal to the end code
  codeWidth_ = packWidth_;
  widthLimit_ = packWidthLimit_;
}

template <bool Narrow>
void TLZWEncoder::EncodeFrame(std::uint32_t first) {
  Tables& t = *tables_;
  const char* const strings = reinterpret_cast<const char*>(t.Strings);
  char* const chunks = reinterpret_cast<char*>(t.Chunks);
  const std::uint32_t clearCode = static_cast<std::uint32_t>(clearCode_);
  const std::uint32_t endCode = static_cast<std::uint32_t>(endCode_);
  const std::uint32_t colorCount = static_cast<std::uint32_t>(colorCount_);
  const bool countCycles = CyclesCanFill(firstFreeCode_);
  const std::uint8_t* const outLimit = t.Out + kOutBytes;
  // The place of the string extended by index v: a load from the row of v.
  const auto extend = [strings](std::uint32_t place, std::uint32_t v) {
    std::uint32_t next;
    std::memcpy(&next, strings + (std::size_t{v} << 14) + place, 4);
    return next;
  };

  // The two colours of the chunk keys: the first pixel's and the first other one of the first
  // run of pixels. Any choice gives the same codes; these fit pages of text.
  const std::uint8_t* const firstRunEnd =
      RunEnd(SpanBegin(), SpanEnd(), static_cast<std::uint8_t>(first));
  const ChunkKeys keyOf(
      static_cast<std::uint8_t>(first),
      firstRunEnd != SpanEnd() ? *firstRunEnd : static_cast<std::uint8_t>(first ^ 1u));

  // The packing state lives in registers through the loop and goes back to the members only
  // where a call needs it.
  std::uint64_t bits = packBits_;
  std::int32_t bitCount = packBitCount_;
  std::int32_t width = packWidth_;
  std::uint32_t widthLimit = static_cast<std::uint32_t>(packWidthLimit_);
  std::uint32_t nextFree = nextFreeCode_;
  std::uint8_t* out = packOut_;
  const auto save = [&] {
    packBits_ = bits;
    packBitCount_ = bitCount;
    packWidth_ = width;
    packWidthLimit_ = static_cast<std::int32_t>(widthLimit);
    nextFreeCode_ = nextFree;
    packOut_ = out;
  };
  const auto load = [&] {
    bits = packBits_;
    bitCount = packBitCount_;
    width = packWidth_;
    widthLimit = static_cast<std::uint32_t>(packWidthLimit_);
    nextFree = nextFreeCode_;
    out = packOut_;
  };
  const auto pack = [&](std::uint32_t code) {
    if constexpr (!Narrow) {
      // Every code fits its width and fewer than 8 bits wait: one store, whole bytes move on.
      bits |= std::uint64_t{code} << bitCount;
      bitCount += width;
      std::memcpy(out, &bits, 8);
      const std::int32_t whole = bitCount >> 3;
      out += whole;
      bits >>= whole * 8;
      bitCount &= 7;
    } else {
      if (bitCount > 0) {
        // A code wider than the width (an index at or above the clear code) loses its upper
        // bits, as the byte-wise packing drops them.
        bits = (bits & ((std::uint64_t{1} << bitCount) - 1u)) |
               (std::uint64_t{code & ((1u << width) - 1u)} << bitCount);
      } else {
        // Nothing pending, or less than nothing: after an index equal to the end code the
        // packing has flushed a partial byte, and the next code starts at bit 0 with that many
        // of its bits counted as spent. Its bits above the count are kept, as a flush writes
        // them.
        bits = code;
      }
      bitCount += width;
      if (bitCount >= 32) {
        const auto word = static_cast<std::uint32_t>(bits);
        std::memcpy(out, &word, 4);
        out += 4;
        bits >>= 32;
        bitCount -= 32;
      }
      if (code == endCode) {
        // Only an index can equal the end code here; the packing then flushes every pending
        // bit.
        while (bitCount > 0) {
          *out++ = static_cast<std::uint8_t>(bits);
          bits >>= 8;
          bitCount -= 8;
        }
      }
    }
    if (out >= outLimit) [[unlikely]] {
      save();
      FlushOut();
      out = packOut_;
    }
  };

  std::uint32_t place = PlaceOf(first);
  do {
    const std::uint8_t* p = SpanBegin();
    const std::uint8_t* const end = SpanEnd();
    // Every index of a byte is below 256 colours; smaller tables need each pixel checked.
    const std::uint8_t* checkedEnd = end;
    if (colorCount < 256) {
      for (const std::uint8_t* q = p; q < end; ++q)
        if (*q >= colorCount) {
          checkedEnd = q;
          break;
        }
    }
    for (;;) {
      if (checkedEnd - p >= 4) {
        const std::int32_t key = keyOf(p);
        if (key >= 0) {
          char* const chunk = chunks + 2 * key;  // the key's entry of row 0
          std::uint16_t known;
          std::memcpy(&known, chunk + std::size_t{place} * 8, 2);
          if (known != 0) {
            place = known;
            p += 4;
            continue;
          }
          // A walk not made before: pixel by pixel, without a branch per pixel. After the
          // first string missing from the table the walk stays on place 0, which has none.
          std::uint32_t at = place, last = place, steps = 0;
          for (std::int32_t i = 0; i < 4; ++i) {
            at = extend(at, p[i]);
            last = at != 0 ? at : last;
            steps += at != 0;
          }
          if (steps == 4) {
            const auto stored = static_cast<std::uint16_t>(last);
            std::memcpy(chunk + std::size_t{place} * 8, &stored, 2);
            place = last;
            p += 4;
            continue;
          }
          place = last;
          p += steps;
        } else {
          const std::uint32_t next = extend(place, *p);
          if (next != 0) {
            place = next;
            ++p;
            continue;
          }
        }
      } else {
        if (p == checkedEnd) break;
        const std::uint32_t next = extend(place, *p);
        if (next != 0) {
          place = next;
          ++p;
          continue;
        }
      }

      // The string ends before this pixel: its code goes out and string + pixel is stored (or
      // the table restarts).
      const std::uint32_t pixel = *p++;
      const std::uint32_t current = CodeOf(place);
      pack(current);
      // The width grows after a code has gone out once the next free code has outgrown it.
      if (nextFree > widthLimit) {
        ++width;
        widthLimit = width == 12 ? 4096u : (1u << width) - 1u;
      }
      if (nextFree >= 4095 || (countCycles && !t.Cycles.Take((current << 8) | pixel)))
          [[unlikely]] {
        pack(clearCode);
        save();
        RestartTable();
        load();
      } else {
        const std::uint32_t at = (pixel << 12) | (place / 4);
        const std::uint32_t code = nextFree++;
        t.Strings[at] = PlaceOf(code);
        t.Written[code] = at;
        std::memset(t.Chunks[4095 - code], 0, sizeof(t.Chunks[0]));
        // A run of one index grows only from its longest string so far (any shorter one
        // already has that extension), and from the index alone.
        const std::uint32_t known = t.RunLength[pixel];
        const std::uint32_t longest = known != 0 ? t.Runs[pixel][known] : PlaceOf(pixel);
        if (place == longest && (known != 0 || pixel < clearCode)) {
          t.Runs[pixel][known + 1] = static_cast<std::uint16_t>(PlaceOf(code));
          t.RunLength[pixel] = static_cast<std::uint16_t>(known + 1);
        }
      }
      place = PlaceOf(pixel);
      // A new string starts at this pixel: when more of the same index follow, the longest
      // string of them is known without walking the table pixel by pixel.
      const std::uint32_t runs = t.RunLength[pixel];
      if (runs != 0 && p < checkedEnd && *p == pixel) {
        const std::uint8_t* const stop = p + std::min<std::ptrdiff_t>(runs, checkedEnd - p);
        const std::uint8_t* const q = RunEnd(p, stop, static_cast<std::uint8_t>(pixel));
        place = t.Runs[pixel][q - p];
        p = q;
      }
    }
    if (checkedEnd != end) {
      cursor_ = checkedEnd;
      save();
      HandOver();
      RaiseColorNotInTable();
    }
    cursor_ = end;
  } while (NextSpan());
  pack(CodeOf(place));
  if (nextFree > widthLimit) {
    ++width;
    widthLimit = width == 12 ? 4096u : (1u << width) - 1u;
  }
  save();
  HandOver();
}

void TLZWEncoder::EncodePixels() {
  tables_ = &TablesOfThisThread();
  nextFreeCode_ = static_cast<std::uint32_t>(firstFreeCode_);
  struct Release {
    TLZWEncoder& encoder;
    ~Release() {
      // The thread's string table must be empty for the next frame, also after a failure.
      Tables& t = *encoder.tables_;
      for (std::uint32_t code = static_cast<std::uint32_t>(encoder.firstFreeCode_);
           code < encoder.nextFreeCode_; ++code)
        t.Strings[t.Written[code]] = 0;
      encoder.nextFreeCode_ = static_cast<std::uint32_t>(encoder.firstFreeCode_);
      encoder.tables_ = nullptr;
    }
  } release{*this};
  packBits_ = 0;
  packBitCount_ = 0;  // CompressFrame has packed nothing yet
  packOut_ = tables_->Out;
  RestartTable();

  const std::uint32_t current = *SpanBegin();
  const bool narrow = colorCount_ > clearCode_;
  // The clear code that opens the stream, packed as the loop packs.
  packBits_ = static_cast<std::uint32_t>(clearCode_);
  packBitCount_ = packWidth_;
  if (current >= static_cast<std::uint32_t>(colorCount_)) {
    HandOver();
    RaiseColorNotInTable();
  }
  cursor_ = SpanBegin() + 1;
  --pixelsLeft_;
  if (narrow)
    EncodeFrame<true>(current);
  else
    EncodeFrame<false>(current);
}

}  // namespace leafloom

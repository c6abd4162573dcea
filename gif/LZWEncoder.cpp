#include "gif/LZWEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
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
// for a new string: then it restarts the table, and so must we.
class ProbeCycleCount {
 public:
  void Reset() {
    used_[0] = used_[1] = 0;
    slotZeroUsed_ = false;
  }
  /// Counts a new key in; false when the reference table would have had no room for it.
  bool Take(std::uint32_t key) {
    const std::int32_t home = THashTable::HashKey(key);
    std::uint8_t cycle = cycles_[static_cast<std::size_t>(home)];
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
  const std::array<std::uint8_t, THashTable::kSlots>& cycles_ = ProbeCycles();
  std::int32_t used_[2] = {0, 0};
  bool slotZeroUsed_ = false;
};

// Packed code bytes gathered before they go to the sub-block writer.
constexpr std::size_t kOutBytes = 16384;

// The string table as one 16-bit entry per (next index, string code): the code of that string,
// 0 when there is none (no string has code 0). Grouped by index, the strings of a page's few
// colours share a few small regions of the table. Each thread keeps its table from frame to
// frame and empties exactly the entries a frame wrote, so only those are ever brought into
// memory.
struct ThreadTables {
  std::uint16_t Strings[256 * 4096];
  // Strings of one index repeated: Runs[v][k] is the code of v repeated k + 1 times, valid for
  // k up to the current run length of v.
  std::uint16_t Runs[256][4096];
};

struct FreeTables {
  void operator()(ThreadTables* tables) const { std::free(tables); }
};

ThreadTables& TablesOfThisThread() {
  // calloc: fresh zero pages from the system, so that only the entries frames touch ever take
  // memory (a zeroing constructor would touch all 4 MiB).
  thread_local const std::unique_ptr<ThreadTables, FreeTables> tables(
      static_cast<ThreadTables*>(std::calloc(1, sizeof(ThreadTables))));
  if (!tables) throw std::bad_alloc();
  return *tables;
}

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

}  // namespace

struct TLZWEncoder::Tables {
  std::uint16_t* Strings = TablesOfThisThread().Strings;
  std::uint32_t Written[4096];  // entries of Strings in use, to be emptied on a restart
  std::int32_t WrittenCount = 0;
  // A run of one index v in the frame finds its longest string at once: Runs[v][k] is the code
  // of v repeated k + 1 times, for k from 1 to RunLength[v] (v alone is code v). RunOf[c] is k
  // for the code of v repeated k + 1 times (0 for other codes), RunIndex[c] that code's v.
  std::uint16_t RunLength[256];
  std::uint16_t (*Runs)[4096] = TablesOfThisThread().Runs;
  std::uint16_t RunOf[4096];
  std::uint8_t RunIndex[4096];
  ProbeCycleCount Cycles;
  // The code stream being packed: bits not yet stored (lowest first), and whole bytes.
  std::uint64_t Bits = 0;
  std::int32_t BitCount = 0;
  std::int32_t Width = 0;
  std::int32_t WidthLimit = 0;
  std::size_t OutCount = 0;
  std::uint8_t Out[kOutBytes + 16];

  void EmptyStrings() {
    for (std::int32_t i = 0; i < WrittenCount; ++i) Strings[Written[i]] = 0;
    WrittenCount = 0;
  }
};

TLZWEncoder::TLZWEncoder() = default;
TLZWEncoder::~TLZWEncoder() = default;

void TLZWEncoder::RestartTable() {
  tables_->EmptyStrings();
  std::fill(std::begin(tables_->RunLength), std::end(tables_->RunLength), std::uint16_t{0});
  // Every code the next string can start from is an index or a code assigned from now on.
  std::fill(tables_->RunOf, tables_->RunOf + std::max(clearCode_ + 2, 256), std::uint16_t{0});
  tables_->Cycles.Reset();
  tables_->Width = startCodeWidth_;
  tables_->WidthLimit = (1 << startCodeWidth_) - 1;
  nextFreeCode_ = clearCode_ + 2;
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

inline void TLZWEncoder::Pack(std::uint32_t code) {
  Tables& t = *tables_;
  if (t.BitCount > 0) {
    // A code wider than the width (an index at or above the clear code, when the minimum code
    // size is too small for the colours) loses its upper bits, as the byte-wise packing drops
    // them.
    t.Bits = (t.Bits & ((std::uint64_t{1} << t.BitCount) - 1u)) |
             (std::uint64_t{code & ((1u << t.Width) - 1u)} << t.BitCount);
    t.BitCount += t.Width;
  } else {
    // Nothing pending, or less than nothing: after an index equal to the end code the packing
    // has flushed a partial byte, and the next code starts at bit 0 with that many of its bits
    // counted as spent. Its bits above the count are kept, as a flush writes them.
    t.Bits = code;
    t.BitCount += t.Width;
  }
  if (t.BitCount >= 32) {
    const auto word = static_cast<std::uint32_t>(t.Bits);
    std::memcpy(t.Out + t.OutCount, &word, 4);
    t.OutCount += 4;
    t.Bits >>= 32;
    t.BitCount -= 32;
  }
  if (code == static_cast<std::uint32_t>(endCode_)) {
    // Only an index can equal the end code here (the minimum code size too small for the
    // colours); the packing then flushes every pending bit.
    while (t.BitCount > 0) {
      t.Out[t.OutCount++] = static_cast<std::uint8_t>(t.Bits);
      t.Bits >>= 8;
      t.BitCount -= 8;
    }
  }
  if (t.OutCount >= kOutBytes) {
    writer_->WriteBytes(t.Out, static_cast<std::int32_t>(t.OutCount));
    t.OutCount = 0;
  }
}

inline void TLZWEncoder::PackAndWiden(std::uint32_t code) {
  Pack(code);
  // The width grows after a code has gone out once the next free code has outgrown it.
  Tables& t = *tables_;
  if (nextFreeCode_ > t.WidthLimit) {
    ++t.Width;
    t.WidthLimit = t.Width == 12 ? 4096 : (1 << t.Width) - 1;
  }
}

void TLZWEncoder::HandOver() {
  // Whole bytes go to the writer; what is left of a byte stays with the base class, which
  // packs the end code after it.
  Tables& t = *tables_;
  while (t.BitCount >= 8) {
    t.Out[t.OutCount++] = static_cast<std::uint8_t>(t.Bits);
    t.Bits >>= 8;
    t.BitCount -= 8;
  }
  if (t.OutCount > 0) writer_->WriteBytes(t.Out, static_cast<std::int32_t>(t.OutCount));
  t.OutCount = 0;
  accumulator_ = static_cast<std::uint32_t>(t.Bits);
  pendingBits_ = t.BitCount;  // may be below zero after an index equal to the end code
  codeWidth_ = t.Width;
  widthLimit_ = t.WidthLimit;
}

std::uint32_t TLZWEncoder::EndString(std::uint32_t current, std::uint32_t pixel) {
  PackAndWiden(current);
  Tables& t = *tables_;
  if (nextFreeCode_ >= 4095 || !t.Cycles.Take((current << 8) | pixel)) {
    Pack(static_cast<std::uint32_t>(clearCode_));
    RestartTable();
  } else {
    const std::uint32_t at = (pixel << 12) | current;
    const auto code = static_cast<std::uint16_t>(nextFreeCode_++);
    t.Strings[at] = code;
    t.Written[t.WrittenCount++] = at;
    std::uint16_t run = 0;
    if (current == pixel && current < static_cast<std::uint32_t>(clearCode_))
      run = 1;
    else if (t.RunOf[current] != 0 && t.RunIndex[current] == pixel)
      run = static_cast<std::uint16_t>(t.RunOf[current] + 1);
    t.RunOf[code] = run;
    if (run != 0) {
      t.RunIndex[code] = static_cast<std::uint8_t>(pixel);
      t.Runs[pixel][run] = code;
      t.RunLength[pixel] = run;
    }
  }
  return pixel;
}

void TLZWEncoder::EncodePixels() {
  // Default-initialised: the arrays are written before they are read.
  tables_.reset(new Tables);
  struct Release {
    TLZWEncoder& encoder;
    ~Release() {
      // The thread's table must be empty for the next frame, also after a failure.
      encoder.tables_->EmptyStrings();
      encoder.tables_.reset();
    }
  } release{*this};
  tables_->Bits = 0;
  tables_->BitCount = 0;  // CompressFrame has packed nothing yet
  RestartTable();
  Pack(static_cast<std::uint32_t>(clearCode_));

  const std::uint16_t* const strings = tables_->Strings;
  const std::uint32_t colorCount = static_cast<std::uint32_t>(colorCount_);
  std::uint32_t current = *SpanBegin();
  if (current >= colorCount) {
    HandOver();
    RaiseColorNotInTable();
  }
  cursor_ = SpanBegin() + 1;
  --pixelsLeft_;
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
    while (p < checkedEnd) {
      // Kept to a load and a test per pixel: the string's code is all that is carried along.
      const std::uint16_t next = strings[(std::uint32_t{*p} << 12) | current];
      if (next != 0) {
        current = next;
        ++p;
        continue;
      }
      current = EndString(current, *p);
      // A new string starts at this pixel: when more of the same index follow, the longest
      // string of them is known without walking the table pixel by pixel.
      const std::uint8_t v = *p++;
      const std::uint32_t known = tables_->RunLength[v];
      if (known != 0 && p < checkedEnd && *p == v) {
        const std::uint8_t* const stop = p + std::min<std::ptrdiff_t>(known, checkedEnd - p);
        const std::uint8_t* q = RunEnd(p, stop, v);
        if (q > p) {
          current = tables_->Runs[v][q - p];
          p = q;
        }
      }
    }
    if (checkedEnd != end) {
      cursor_ = checkedEnd;
      HandOver();
      RaiseColorNotInTable();
    }
    cursor_ = end;
  } while (NextSpan());
  PackAndWiden(current);
  HandOver();
}

}  // namespace leafloom

#include "gif/LZWEncoder.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// The string table as one entry per (next index, string code): 256 x 4096 entries of
// stamp << 12 | code. Grouped by index, the strings of a page's few colours share a few
// small regions of the table. An entry counts only when it carries the current stamp, so a restart is
// a new stamp instead of clearing 4 MiB. Each thread keeps its table from frame to frame; only
// the entries a frame touches are ever brought into memory.
class StringTable {
 public:
  StringTable() : entries_(new std::uint32_t[kEntries]()) {}
  std::uint32_t* Entries() { return entries_.get(); }
  /// A fresh stamp, shifted into place: every entry written before reads as empty.
  std::uint32_t NewStamp() {
    if (++stamp_ == (1u << 20)) {
      std::fill(entries_.get(), entries_.get() + kEntries, 0u);
      stamp_ = 1;
    }
    return stamp_ << 12;
  }

 private:
  static constexpr std::size_t kEntries = std::size_t{4096} * 256;
  std::unique_ptr<std::uint32_t[]> entries_;
  std::uint32_t stamp_ = 0;  // 0 is never handed out, so zeroed entries are empty
};

StringTable& ThreadStringTable() {
  thread_local StringTable table;
  return table;
}

}  // namespace

struct TLZWEncoder::Tables {
  ProbeCycleCount Cycles;
  std::uint32_t Stamp = 0;
  std::uint8_t Out[kOutBytes + 16];
};

TLZWEncoder::TLZWEncoder() = default;
TLZWEncoder::~TLZWEncoder() = default;

void TLZWEncoder::RestartTable() {
  tables_->Stamp = ThreadStringTable().NewStamp();
  tables_->Cycles.Reset();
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

void TLZWEncoder::EncodePixels() {
  tables_ = std::make_unique<Tables>();
  struct Release {
    TLZWEncoder& encoder;
    ~Release() { encoder.tables_.reset(); }
  } release{*this};
  RestartTable();

  std::uint32_t* const entries = ThreadStringTable().Entries();
  ProbeCycleCount& cycles = tables_->Cycles;
  std::uint8_t* const outStart = tables_->Out;
  std::uint8_t* out = outStart;
  // Bits not yet stored, lowest first; at most 31 stay between codes.
  std::uint64_t bits = accumulator_ & ((1u << pendingBits_) - 1u);
  std::int32_t bitCount = pendingBits_;
  std::int32_t width = startCodeWidth_;
  std::int32_t widthLimit = (1 << width) - 1;
  std::int32_t nextFree = nextFreeCode_;
  const std::int32_t clearCode = clearCode_;
  const std::int32_t startWidth = startCodeWidth_;
  const std::uint32_t colorCount = static_cast<std::uint32_t>(colorCount_);
  TGIFWriter* const writer = writer_;

  const auto pack = [&](std::uint32_t code) {
    bits |= std::uint64_t{code} << bitCount;
    bitCount += width;
    if (bitCount >= 32) {
      const std::uint32_t word = static_cast<std::uint32_t>(bits);
      std::memcpy(out, &word, 4);
      out += 4;
      bits >>= 32;
      bitCount -= 32;
      if (out >= outStart + kOutBytes) {
        writer->WriteBytes(outStart, static_cast<std::int32_t>(out - outStart));
        out = outStart;
      }
    }
  };
  // Whole bytes go to the writer; what is left of a byte stays with the base class, which packs
  // the end code after it.
  const auto handOver = [&] {
    while (bitCount >= 8) {
      *out++ = static_cast<std::uint8_t>(bits);
      bits >>= 8;
      bitCount -= 8;
    }
    if (out > outStart) writer->WriteBytes(outStart, static_cast<std::int32_t>(out - outStart));
    out = outStart;
    accumulator_ = static_cast<std::uint32_t>(bits);
    pendingBits_ = bitCount;
    codeWidth_ = width;
    widthLimit_ = widthLimit;
    nextFreeCode_ = nextFree;
  };
  // The width grows after a code has gone out once the next free code has outgrown it.
  const auto widen = [&] {
    if (nextFree > widthLimit) {
      ++width;
      widthLimit = width == 12 ? 4096 : (1 << width) - 1;
    }
  };

  pack(static_cast<std::uint32_t>(clearCode));
  std::uint32_t current = *SpanBegin();
  if (current >= colorCount) {
    handOver();
    RaiseColorNotInTable();
  }
  cursor_ = SpanBegin() + 1;
  --pixelsLeft_;
  std::uint32_t stamp = tables_->Stamp;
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
    for (; p < checkedEnd; ++p) {
      const std::uint32_t at = (std::uint32_t{*p} << 12) | current;
      const std::uint32_t known = entries[at] - stamp;
      if (known < 4096) {
        current = known;
        continue;
      }
      pack(current);
      widen();
      if (nextFree >= 4095 || !cycles.Take((current << 8) | *p)) {
        pack(static_cast<std::uint32_t>(clearCode));
        width = startWidth;
        widthLimit = (1 << width) - 1;
        RestartTable();
        stamp = tables_->Stamp;
        nextFree = nextFreeCode_;
      } else {
        entries[at] = stamp | static_cast<std::uint32_t>(nextFree);
        ++nextFree;
      }
      current = *p;
    }
    if (checkedEnd != end) {
      cursor_ = checkedEnd;
      handOver();
      RaiseColorNotInTable();
    }
    cursor_ = end;
  } while (NextSpan());
  pack(current);
  widen();
  handOver();
}

}  // namespace leafloom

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

constexpr std::int32_t kSlotBits = 14;
constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
// Packed code bytes gathered before they go to the sub-block writer.
constexpr std::size_t kOutBytes = 16384;

inline std::uint32_t SlotOf(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kSlotBits); }

}  // namespace

struct TLZWEncoder::Tables {
  // key << 12 | code, linear probing; at most 4089 of the 16384 slots are ever used.
  std::uint32_t Slots[1u << kSlotBits];
  // The last extension seen for each string code (pixel << 16 | code): runs of one colour,
  // common in text, find their next code without hashing.
  std::uint32_t LastChild[4096];
  ProbeCycleCount Cycles;
  std::uint8_t Out[kOutBytes + 16];
};

TLZWEncoder::TLZWEncoder() = default;
TLZWEncoder::~TLZWEncoder() = default;

void TLZWEncoder::RestartTable() {
  std::fill(std::begin(tables_->Slots), std::end(tables_->Slots), kEmpty);
  std::fill(std::begin(tables_->LastChild), std::end(tables_->LastChild), kEmpty);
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

  std::uint32_t* const slots = tables_->Slots;
  std::uint32_t* const lastChild = tables_->LastChild;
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
  do {
    const std::uint8_t* p = SpanBegin();
    const std::uint8_t* const end = SpanEnd();
    for (; p < end; ++p) {
      const std::uint32_t pixel = *p;
      if (pixel >= colorCount) {
        handOver();
        RaiseColorNotInTable();
      }
      const std::uint32_t remembered = lastChild[current];
      if ((remembered >> 16) == pixel) {
        current = remembered & 0xFFFFu;
        continue;
      }
      const std::uint32_t key = (current << 8) | pixel;
      std::uint32_t slot = SlotOf(key);
      std::uint32_t stored;
      while ((stored = slots[slot]) != kEmpty && (stored >> 12) != key) slot = (slot + 1) & kSlotMask;
      if (stored != kEmpty) {
        const std::uint32_t code = stored & 4095u;
        lastChild[current] = (pixel << 16) | code;
        current = code;
        continue;
      }
      pack(current);
      widen();
      if (nextFree >= 4095 || !cycles.Take(key)) {
        pack(static_cast<std::uint32_t>(clearCode));
        width = startWidth;
        widthLimit = (1 << width) - 1;
        RestartTable();
        nextFree = nextFreeCode_;
      } else {
        slots[slot] = (key << 12) | static_cast<std::uint32_t>(nextFree);
        lastChild[current] = (pixel << 16) | static_cast<std::uint32_t>(nextFree);
        ++nextFree;
      }
      current = pixel;
    }
    cursor_ = end;
  } while (NextSpan());
  pack(current);
  widen();
  handOver();
}

}  // namespace leafloom

#pragma once
// When the reference encoder's hash table would have had no room for a new string, and so
// restarted its table: the LZW coders that restart where it does (TLZWEncoder, for the same
// bytes; ChoiceLZWEncoder, whose frames then differ from the plain coder's only where a
// choice was taken) keep this count.

#include <array>
#include <cstdint>

#include "gif/stream/ReferenceLZWEncoder.h"

namespace leafloom {

// Which probe cycle of the reference encoder's 8009-slot table a home slot belongs to. From a
// slot i other than 0 the probes visit 2i, 4i, ... (mod 8009): the 4004 slots reachable from 1
// form cycle 0, the other 4004 cycle 1. Slot 0 lies on no cycle; its probes go on to 8008,
// which lies on cycle 0.
inline const std::array<std::uint8_t, THashTable::kSlots>& ProbeCycles() {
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

inline constexpr std::int32_t kCycleSlots = 4004;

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
inline bool CyclesCanFill(std::int32_t firstFreeCode) { return 4095 - firstFreeCode > kCycleSlots; }

}  // namespace leafloom

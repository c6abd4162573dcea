#pragma once
// The plain LZW compressor: a fixed open-addressing string table of 8009 slots, a clear code at
// the start of every code stream and a restart when code 4095 would be assigned. Documents use
// TLZWEncoder, which writes the same code stream faster; this one is the reference it is
// checked against.

#include <cstdint>
#include <memory>

#include "gif/stream/Encoder.h"

namespace leafloom {

/// The string table: 8009 slots (a prime) of key * 4096 + code, empty slots all ones above the
/// code bits. Keys are prefix code * 256 + the last colour index.
class THashTable {
 public:
  static constexpr std::int32_t kSlots = 8009;

  THashTable();
  /// Marks every slot empty.
  void Reset();
  /// Stores the code for a key that is not in the table yet. Raises "Hash table full" when
  /// the key's probe cycle has no empty slot left.
  void Insert(std::uint32_t key, std::int32_t code);
  /// The code stored for the key, or -1.
  std::int32_t Lookup(std::uint32_t key) const {
    std::int32_t slot;
    return Find(key, slot);
  }
  /// Lookup that also gives the empty slot where the probes for the key ended (when it is
  /// absent), which is exactly where Insert of that key would store it. The slots split into
  /// two probe cycles of 4004; when the key's cycle is full, emptySlot is -1.
  std::int32_t Find(std::uint32_t key, std::int32_t& emptySlot) const {
    const std::uint32_t* slots = slots_.get();
    std::int32_t i = HashKey(key);
    for (std::int32_t probes = 0;; ++probes) {
      const std::uint32_t stored = slots[i] >> 12;
      if (stored == key) return static_cast<std::int32_t>(slots[i] & 4095u);
      if (stored == kEmptyKey || probes == kSlots) {
        emptySlot = stored == kEmptyKey ? i : -1;
        return -1;
      }
      i = NextProbe(i);
    }
  }
  /// Stores the code in a slot that Find left empty.
  void InsertAt(std::int32_t slot, std::uint32_t key, std::int32_t code) {
    slots_[slot] = (key << 12) | (static_cast<std::uint32_t>(code) & 4095u);
  }

  static std::int32_t HashKey(std::uint32_t key) {
    return static_cast<std::int32_t>((key ^ (key >> 4)) % static_cast<std::uint32_t>(kSlots));
  }
  /// From slot i (not 0) the probes visit 2i, 4i, ... modulo 8009; slot 0 goes on to 8008.
  static std::int32_t NextProbe(std::int32_t i) {
    const std::int32_t step = i == 0 ? 1 : kSlots - i;
    i -= step;
    return i < 0 ? i + kSlots : i;
  }

 private:
  static constexpr std::uint32_t kEmptyKey = 0xFFFFF;
  std::unique_ptr<std::uint32_t[]> slots_;
};

class TReferenceLZWEncoder : public TGIFEncoder {
 protected:
  void ClearTable() override;
  void EncodePixels() override;

 private:
  // Packs the code, then widens the codes when the table has outgrown the width. Checked after
  // the code went out, and before the entry for the current string is added, as decoders
  // expect.
  void EmitLZWCode(std::int32_t code) {
    EmitCode(code);
    packer_.State().WidenFor(static_cast<std::uint32_t>(nextFreeCode_));
  }
  /// The code of the string current + pixel; when the table lacks it, emits current, stores the
  /// new string and returns the pixel's own code.
  [[gnu::noinline]] std::int32_t ExtendString(std::int32_t current, std::uint32_t pixel);

  std::int32_t nextFreeCode_ = 0;
  std::unique_ptr<THashTable> table_;
  // The last extension seen for each code (pixel << 16 | code, all ones when none): repeated
  // strings in text and gradients find their next code here without hashing. Every string is
  // still stored in the table, which stays the authority.
  std::unique_ptr<std::uint32_t[]> lastChild_;
};

}  // namespace leafloom

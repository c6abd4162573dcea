#pragma once
// The table of children that the look-ahead and choice coders walk: the code of each string
// and next index. At 4 096 codes per possible index it is 2 MB for 8-bit frames, far more
// than most frames touch, so a coder that codes frame after frame keeps one and undoes only
// the entries it set, rather than allocating and filling it again for every frame.

#include <cstdint>
#include <vector>

namespace leafloom {

class LZWChildTable {
 public:
  /// Empties the table for codes over `alphabet` indices (a power of two up to 256); grows it
  /// when a larger alphabet than before comes.
  void Start(std::size_t alphabet) {
    Clear();
    alphabet_ = alphabet;
    if (children_.size() < 4096 * alphabet) children_.resize(4096 * alphabet, -1);
  }
  /// The code of string `code` + `index`, -1 when the table lacks it.
  std::int32_t Child(std::int32_t code, std::uint8_t index) const {
    return children_[EntryOf(code, index)];
  }
  /// Records `child` as string `code` + `index` unless the table already holds that string.
  void AddIfAbsent(std::int32_t code, std::uint8_t index, std::int32_t child) {
    const std::size_t entry = EntryOf(code, index);
    if (children_[entry] >= 0) return;
    children_[entry] = static_cast<std::int16_t>(child);
    set_.push_back(static_cast<std::uint32_t>(entry));
  }
  /// Forgets every string added since the last Clear or Start, as a restart of the decoder's
  /// table does.
  void Clear() {
    for (const std::uint32_t entry : set_) children_[entry] = -1;
    set_.clear();
  }

 private:
  std::size_t EntryOf(std::int32_t code, std::uint8_t index) const {
    return static_cast<std::size_t>(code) * alphabet_ + index;
  }

  // Every entry is -1 but those listed in set_: so an interrupted frame (a code limit reached)
  // leaves nothing behind for the next one, and any alphabet may follow any other.
  std::vector<std::int16_t> children_;
  std::vector<std::uint32_t> set_;
  std::size_t alphabet_ = 0;
};

}  // namespace leafloom

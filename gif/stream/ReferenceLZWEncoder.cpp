#include "gif/stream/ReferenceLZWEncoder.h"

#include <algorithm>

#include "platform/Errors.h"

namespace leafloom {

THashTable::THashTable() : slots_(new std::uint32_t[kSlots]) { Reset(); }

void THashTable::Reset() { std::fill(slots_.get(), slots_.get() + kSlots, 0xFFFFFFFFu); }

void THashTable::Insert(std::uint32_t key, std::int32_t code) {
  std::int32_t slot;
  if (Find(key, slot) >= 0) return;
  if (slot < 0) RaiseGifError("Hash table full");
  InsertAt(slot, key, code);
}

void TReferenceLZWEncoder::ClearTable() {
  table_->Reset();
  std::fill(lastChild_.get(), lastChild_.get() + 4096, 0xFFFFFFFFu);
  nextFreeCode_ = clearCode_ + 2;
}

std::int32_t TReferenceLZWEncoder::ExtendString(std::int32_t current, std::uint32_t pixel) {
  const std::uint32_t key = (static_cast<std::uint32_t>(current) << 8) | pixel;
  std::int32_t slot = -1;
  const std::int32_t found = table_->Find(key, slot);
  if (found >= 0) {
    lastChild_[static_cast<std::size_t>(current)] =
        (pixel << 16) | static_cast<std::uint32_t>(found);
    return found;
  }
  EmitLZWCode(current);
  // A full probe cycle can only come from strings that all hash alike; a fresh table keeps
  // the output valid where the string cannot be stored.
  if (nextFreeCode_ >= 4095 || slot < 0) {
    StartNewTable();
  } else {
    table_->InsertAt(slot, key, nextFreeCode_);
    lastChild_[static_cast<std::size_t>(current)] =
        (pixel << 16) | static_cast<std::uint32_t>(nextFreeCode_);
    ++nextFreeCode_;
  }
  return static_cast<std::int32_t>(pixel);
}

void TReferenceLZWEncoder::EncodePixels() {
  table_ = std::make_unique<THashTable>();
  lastChild_ = std::make_unique<std::uint32_t[]>(4096);
  struct Release {
    TReferenceLZWEncoder& encoder;
    ~Release() {
      encoder.table_.reset();
      encoder.lastChild_.reset();
    }
  } release{*this};

  nextFreeCode_ = firstFreeCode_;
  StartNewTable();

  std::int32_t current = TakePixel();
  --pixelsLeft_;  // the span below starts behind the pixel just read
  const std::uint32_t* const lastChild = lastChild_.get();
  const std::int32_t colorCount = colorCount_;
  do {
    const std::uint8_t* p = SpanBegin();
    const std::uint8_t* const end = SpanEnd();
    for (; p < end; ++p) {
      const std::uint32_t pixel = *p;
      if (static_cast<std::int32_t>(pixel) >= colorCount) {
        cursor_ = p;
        RaiseColorNotInTable();
      }
      // Kept small so that the string code stays in a register across pixels.
      const std::uint32_t remembered = lastChild[current];
      if ((remembered >> 16) == pixel)
        current = static_cast<std::int32_t>(remembered & 0xFFFFu);
      else
        current = ExtendString(current, pixel);
    }
    cursor_ = end;
  } while (NextSpan());
  EmitLZWCode(current);
}

}  // namespace leafloom

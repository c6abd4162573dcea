/*
 * Allocates every error row in one block, three channel rows per level. Moving to the next image
 * row turns the row pointers, so no error data is copied.
 */
#include "colour/ErrorDiffusion.h"

#include <algorithm>
#include <new>

#include "platform/Checked.h"
#include "platform/Errors.h"

namespace leafloom::detail {

ErrorRowRing::ErrorRowRing(std::int32_t rowLength, int depth, int margin)
    : depth_(depth), rowSize_(static_cast<std::size_t>(CheckedAdd(rowLength, 2 * margin))) {
  try {
    storage_.assign(rowSize_ * static_cast<std::size_t>(3 * depth), 0);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  // rows_ holds 12 pointers, so depth may be at most 4.
  for (int i = 0; i < 3 * depth; ++i)
    rows_[static_cast<std::size_t>(i)] = storage_.data() + rowSize_ * static_cast<std::size_t>(i);
}

void ErrorRowRing::Rotate() {
  for (int channel = 0; channel < 3; ++channel) {
    std::int32_t* current = rows_[static_cast<std::size_t>(channel)];
    // The finished row is cleared before it becomes the bottom row, which then collects shares
    // afresh.
    std::fill_n(current, rowSize_, 0);
    for (int level = 0; level + 1 < depth_; ++level)
      rows_[static_cast<std::size_t>(3 * level + channel)] =
          rows_[static_cast<std::size_t>(3 * (level + 1) + channel)];
    rows_[static_cast<std::size_t>(3 * (depth_ - 1) + channel)] = current;
  }
}

}  // namespace leafloom::detail

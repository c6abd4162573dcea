#pragma once
// Integer arithmetic that raises instead of wrapping. Use it where sizes are formed; loops that
// run over sizes already known to be valid use plain arithmetic.

#include <concepts>
#include <limits>
#include <utility>

#include "platform/Errors.h"

namespace leafloom {

template <std::integral T>
constexpr T CheckedAdd(T a, T b) {
  T result;
  if (__builtin_add_overflow(a, b, &result)) throw EIntOverflow();
  return result;
}

template <std::integral T>
constexpr T CheckedSub(T a, T b) {
  T result;
  if (__builtin_sub_overflow(a, b, &result)) throw EIntOverflow();
  return result;
}

template <std::integral T>
constexpr T CheckedMul(T a, T b) {
  T result;
  if (__builtin_mul_overflow(a, b, &result)) throw EIntOverflow();
  return result;
}

/// Narrows a value to T, raising the range error ("Range check error") when it does not fit.
template <std::integral T, std::integral U>
constexpr T RangeChecked(U value) {
  if (!std::in_range<T>(value)) throw ERangeError();
  return static_cast<T>(value);
}

}  // namespace leafloom

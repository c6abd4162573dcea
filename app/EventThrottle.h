#pragma once
// Says "now" at most once per interval. Asked on every character of a book, so the question
// has to cost next to nothing: it reads the kernel's coarse monotonic clock (no system call,
// no cycle counter), whose few milliseconds of granularity are fine for intervals of 10 ms or more.

#include <cstdint>
#include <ctime>

namespace leafloom {

class TEventThrottle {
 public:
  explicit TEventThrottle(std::int64_t intervalMs) : intervalNs_(intervalMs * 1000000) {}

  /// True on the first call and whenever the interval has passed since the last true.
  bool Due() {
    const std::int64_t now = NowNs();
    if (started_ && now - last_ < intervalNs_) return false;
    started_ = true;
    last_ = now;
    return true;
  }

  /// Makes the next Due() true.
  void Reset() { started_ = false; }

 private:
  static std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
  }

  std::int64_t intervalNs_;
  std::int64_t last_ = 0;
  bool started_ = false;
};

}  // namespace leafloom

#include "colour/ErrorDiffusionEngine.h"

#include <algorithm>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Checked.h"
#include "platform/Errors.h"

namespace leafloom {

namespace detail {

ShareDivisor::ShareDivisor(std::int32_t divisor)
    : half_(ErrorLanes{} + divisor / 2),
      towardZero_(ErrorLanes{} + (divisor - 1)),
      bias_(ErrorLanes{} + 256 * divisor),
      reciprocal_(ErrorLanes{} + static_cast<std::int32_t>(static_cast<std::uint32_t>(
                                     ((std::uint64_t{1} << 32) + divisor - 1) /
                                     static_cast<std::uint64_t>(divisor)))) {}

ErrorLanes ShareDivisor::RoundedShares(ErrorLanes sums) const {
  const ErrorLanes n = sums + half_;
  // Rounding n + divisor - 1 down rounds a negative n up, toward zero.
  const ErrorLanes biased = n + ((n >> 31) & towardZero_) + bias_;
#if defined(__SSE2__)
  // 32 x 32 -> 64-bit products of lanes 0 and 2, then of lanes 1 and 3; their high halves are
  // the quotients.
  const auto reciprocal = (__m128i)reciprocal_;
  const __m128i even = _mm_mul_epu32((__m128i)biased, reciprocal);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64((__m128i)biased, 32), reciprocal);
  const ErrorLanes quotients =
      (ErrorLanes)_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 3, 1)),
                                     _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 3, 1)));
#else
  ErrorLanes quotients;
  for (int i = 0; i < 4; ++i)
    quotients[i] = static_cast<std::int32_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(biased[i])) *
         static_cast<std::uint32_t>(reciprocal_[i])) >>
        32);
#endif
  return quotients - 256;
}

ErrorLanes CorrectedChannels(ErrorLanes values, ErrorLanes sums, const ShareDivisor& divisor) {
  const ErrorLanes corrected = values + divisor.RoundedShares(sums);
#if defined(__SSE2__)
  // Saturating packs to 16 and then to unsigned 8 bits clamp; unpacking widens back.
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32((__m128i)corrected, (__m128i)corrected),
                                         _mm_setzero_si128());
  return (ErrorLanes)_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()),
                                        _mm_setzero_si128());
#else
  ErrorLanes clamped;
  for (int i = 0; i < 4; ++i)
    clamped[i] = corrected[i] < 0 ? 0 : corrected[i] > 255 ? 255 : corrected[i];
  return clamped;
#endif
}

}  // namespace detail

namespace {

// Every lane of `error` times every lane of `weight`. The errors (+-255) and the weights (below
// 2^15) fit in 16 bits, so SSE2's multiply-add of 16-bit halves gives the products in one
// instruction, where a 32-bit multiply would take six.
inline detail::ErrorLanes Scaled(detail::ErrorLanes error, detail::ErrorLanes weight) {
#if defined(__SSE2__)
  const detail::ErrorLanes lowHalves = error & 0xFFFF;
  return (detail::ErrorLanes)_mm_madd_epi16((__m128i)lowHalves, (__m128i)weight);
#else
  return error * weight;
#endif
}

}  // namespace

ErrorDiffusionEngine::ErrorDiffusionEngine(std::int32_t rowLength, TColorLookup& matcher,
                                           const DiffusionKernel& kernel)
    : TDitherEngine(rowLength, matcher), Divisor(kernel.Divisor), Taps(kernel.Taps) {
  for (std::size_t i = 0; i < Taps.size(); ++i) {
    const DiffusionTap& tap = Taps[i];
    Aimed[i].Weight = detail::ErrorLanes{} + tap.Weight;
    Margin = std::max(Margin, std::int32_t{tap.Ahead < 0 ? -tap.Ahead : tap.Ahead});
    Depth = std::max(Depth, tap.Below + 1);
  }
  RowEntries = static_cast<std::size_t>(CheckedAdd(rowLength, 2 * Margin));
  // Rows start a quarter of a 4 KiB page apart (modulo pages). A load whose address matches a
  // recent store's in the low 12 bits waits for that store to finish; with rows a whole number
  // of pages apart, the next pixel's read of its sum can meet this pixel's writes to a row below.
  constexpr std::size_t kPageEntries = 4096 / sizeof(detail::ErrorLanes);
  const std::size_t rowStride =
      RowEntries + (kPageEntries + kPageEntries / 4 - RowEntries % kPageEntries) % kPageEntries;
  try {
    Storage.assign(rowStride * static_cast<std::size_t>(Depth), detail::ErrorLanes{});
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  for (int level = 0; level < Depth; ++level)
    Rows[static_cast<std::size_t>(level)] =
        Storage.data() + rowStride * static_cast<std::size_t>(level);
  AimTaps();
}

void ErrorDiffusionEngine::AimTaps() {
  for (std::size_t i = 0; i < Taps.size(); ++i)
    Aimed[i].Target = Rows[static_cast<std::size_t>(Taps[i].Below)] + Margin +
                      std::int32_t{Taps[i].Ahead} * ScanStep_;
}

std::uint8_t ErrorDiffusionEngine::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                            std::uint8_t& outRed, std::uint8_t& outGreen,
                                            std::uint8_t& outBlue) {
  const std::int32_t column = ScanColumn_;
  const detail::ErrorLanes corrected = detail::CorrectedChannels(
      detail::ErrorLanes{red, green, blue, 0}, Rows[0][Margin + column], Divisor);
  const std::uint8_t index = Matcher_.MatchColor(
      static_cast<std::uint8_t>(corrected[0]), static_cast<std::uint8_t>(corrected[1]),
      static_cast<std::uint8_t>(corrected[2]), outRed, outGreen, outBlue);
  // Channel errors stay within +-255 and the sums within 255 divisors: nothing can overflow.
  const detail::ErrorLanes error = corrected - detail::ErrorLanes{outRed, outGreen, outBlue, 0};
  for (const AimedTap& tap : std::span(Aimed.data(), Taps.size()))
    tap.Target[column] += Scaled(error, tap.Weight);
  // Columns stay within -1 to RowLength, so the step cannot overflow.
  ScanColumn_ = column + ScanStep_;
  return index;
}

void ErrorDiffusionEngine::StartNextRow() {
  detail::ErrorLanes* const finished = Rows[0];
  std::fill_n(finished, RowEntries, detail::ErrorLanes{});
  std::rotate(Rows.begin(), Rows.begin() + 1, Rows.begin() + Depth);
  TDitherEngine::StartNextRow();
  AimTaps();
}

}  // namespace leafloom

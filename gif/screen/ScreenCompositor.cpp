#include "gif/screen/ScreenCompositor.h"

#include <algorithm>
#include <array>

namespace leafloom {

namespace {

// A row of two indices a and b, and of the transparent one (clear) when Transparent, drawn by
// choosing between two colours with no lookup per pixel: a loop the compiler vectorises, as rows of
// text are. False when the row holds another index; the caller then draws the row again by lookup,
// which puts every pixel right.
template <bool Transparent>
bool DrawTwoIndexRow(const std::uint8_t* __restrict row, ScreenPixel* __restrict out,
                     std::int32_t count, std::uint8_t a, std::uint8_t b, std::uint8_t clear,
                     ScreenPixel colourA, ScreenPixel colourB) {
  const ScreenPixel swap = colourA ^ colourB;
  std::uint32_t unknown = 0;
  for (std::int32_t x = 0; x < count; ++x) {
    const std::uint32_t isA = 0u - std::uint32_t{row[x] == a};
    const std::uint32_t isB = 0u - std::uint32_t{row[x] == b};
    const std::uint32_t keep = Transparent ? 0u - std::uint32_t{row[x] == clear} : 0u;
    unknown |= ~(isA | isB | keep);
    const ScreenPixel drawn = colourB ^ (swap & isA);
    out[x] = (out[x] & keep) | (drawn & ~keep);
  }
  return unknown == 0;
}

}  // namespace

ScreenCompositor::ScreenCompositor(std::uint16_t width, std::uint16_t height)
    : width_(width),
      height_(height),
      // Browsers start from an empty screen, whatever the background index says.
      canvas_(static_cast<std::size_t>(width) * height, 0) {}

void ScreenCompositor::ApplyPendingDisposal() {
  const std::int32_t areaWidth = area_.Width();
  if (areaWidth <= 0) return;
  if (pendingDisposal_ == kRestoreBackground) {
    // Browsers restore to the empty screen, not to the background colour.
    for (std::int32_t y = area_.Top; y < area_.Bottom; ++y)
      std::fill_n(canvas_.begin() + std::ptrdiff_t{y} * width_ + area_.Left, areaWidth, 0u);
  } else if (pendingDisposal_ == kRestorePrevious) {
    const ScreenPixel* from = saved_.data();
    for (std::int32_t y = area_.Top; y < area_.Bottom; ++y, from += areaWidth)
      std::copy_n(from, areaWidth, canvas_.begin() + std::ptrdiff_t{y} * width_ + area_.Left);
  }
}

void ScreenCompositor::Draw(const ImagePlacement& place, std::span<const std::uint8_t> indices,
                            std::span<const ColorTriple> table,
                            const GraphicControlRecord* control) {
  ApplyPendingDisposal();
  area_ = ClipToScreen(place, width_, height_);
  const std::int32_t areaWidth = area_.Width();
  const std::uint8_t disposal = DisposalOf(control);
  if (disposal == kRestorePrevious && areaWidth > 0) {
    saved_.resize(static_cast<std::size_t>(areaWidth) * static_cast<std::size_t>(area_.Height()));
    ScreenPixel* to = saved_.data();
    for (std::int32_t y = area_.Top; y < area_.Bottom; ++y, to += areaWidth)
      std::copy_n(canvas_.begin() + std::ptrdiff_t{y} * width_ + area_.Left, areaWidth, to);
  }
  pendingDisposal_ = disposal;
  if (areaWidth <= 0) return;

  // Every index's colour once, so that the rows below are a lookup; an index the table lacks
  // shows black, and the transparent index draws nothing.
  std::array<ScreenPixel, 256> colours;
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = OpaquePixel(i < table.size() ? table[i] : ColorTriple{});
  const bool transparent = control != nullptr && control->Transparent;
  const std::uint8_t clear = transparent ? control->TransparentIndex : 0;
  // The two drawing indices of the last row that held others; the first pixel's to begin with.
  std::uint8_t a = indices.empty() ? 0 : indices[0], b = a;
  for (std::int32_t y = area_.Top; y < area_.Bottom; ++y) {
    const std::uint8_t* row = indices.data() +
                              static_cast<std::size_t>(y - place.Top) * place.Width +
                              (area_.Left - place.Left);
    ScreenPixel* out = canvas_.data() + std::ptrdiff_t{y} * width_ + area_.Left;
    if (transparent
            ? DrawTwoIndexRow<true>(row, out, areaWidth, a, b, clear, colours[a], colours[b])
            : DrawTwoIndexRow<false>(row, out, areaWidth, a, b, clear, colours[a], colours[b]))
      continue;
    for (std::int32_t x = 0; x < areaWidth; ++x) {
      if (transparent && row[x] == clear) continue;
      if (row[x] != a) {
        b = a;
        a = row[x];
      }
    }
    if (transparent) {
      for (std::int32_t x = 0; x < areaWidth; ++x)
        if (row[x] != clear) out[x] = colours[row[x]];
    } else {
      for (std::int32_t x = 0; x < areaWidth; ++x) out[x] = colours[row[x]];
    }
  }
}

}  // namespace leafloom

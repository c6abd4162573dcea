/*
 * Draws the two non-raster graphics onto a TBitmap: an icon through its optional mask, and a
 * metafile by filling clipped true-colour patches one rectangle at a time.
 */
#include "platform/Graphics.h"

#include <algorithm>

#include "platform/Errors.h"

namespace leafloom {

TIcon::TIcon(TBitmap image, TBitmap mask) : image_(std::move(image)), mask_(std::move(mask)) {
  // Sizes are compared before the mask is converted to 1 bit. An empty mask of an empty image
  // counts as no mask.
  if (mask_.Width() != image_.Width() || mask_.Height() != image_.Height())
    throw EInvalidGraphic("Icon mask size differs from its image");
  mask_.SetPixelFormat(TPixelFormat::Bits1);
  hasMask_ = !mask_.Empty();
}

void TIcon::Draw(TBitmap& target, int x, int y) const {
  image_.DrawMasked(target, x, y, hasMask_ ? &mask_ : nullptr);
}

void TMetafile::Draw(TBitmap& target, int x, int y) const {
  const TPixelFormat format = target.PixelFormat();
  if (format == TPixelFormat::Bits1 || format == TPixelFormat::Bits4 ||
      format == TPixelFormat::Bits8)
    throw EInvalidGraphicOperation("Cannot draw a TMetafile on an indexed raster");
  for (const FilledRect& r : rects_) {
    // Clip to the picture's own frame, then to the target.
    const std::int32_t left = std::max({r.Left, 0, -x});
    const std::int32_t top = std::max({r.Top, 0, -y});
    const std::int32_t right = std::min({r.Right, width_, target.Width() - x});
    const std::int32_t bottom = std::min({r.Bottom, height_, target.Height() - y});
    if (left >= right || top >= bottom) continue;
    TBitmap patch(right - left, bottom - top, TPixelFormat::Bits24);
    patch.Fill(r.Color);
    patch.Draw(target, x + left, y + top);
  }
}

}  // namespace leafloom

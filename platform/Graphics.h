#pragma once
// The graphic kinds besides rasters that a frame can be imported from: icons, vector pictures
// (metafiles) and the picture container that holds any one graphic.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Persistent.h"

namespace leafloom {

/// A raster image with a 1-bit mask; mask bit 1 marks a see-through pixel.
class TIcon : public TGraphic {
 public:
  TIcon() = default;
  /// The mask must have the image's size; it is kept as a 1-bit raster.
  TIcon(TBitmap image, TBitmap mask);

  std::string ClassName() const override { return "TIcon"; }
  bool Empty() const override { return image_.Empty(); }
  int Width() const override { return image_.Width(); }
  int Height() const override { return image_.Height(); }
  /// Draws the opaque pixels only; the target shows through where the mask bit is 1.
  void Draw(TBitmap& target, int x, int y) const override;

  const TBitmap& Image() const { return image_; }
  /// The mask raster, or none when the icon has no mask.
  const TBitmap* Mask() const { return hasMask_ ? &mask_ : nullptr; }

 private:
  TBitmap image_;
  TBitmap mask_;
  bool hasMask_ = false;
};

/// A vector picture: filled rectangles in drawing order on a transparent background.
class TMetafile : public TGraphic {
 public:
  struct FilledRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  ///< right and bottom exclusive
    std::uint32_t Color = 0;                                ///< 0x00BBGGRR
  };

  TMetafile() = default;
  TMetafile(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}

  std::string ClassName() const override { return "TMetafile"; }
  bool Empty() const override { return width_ <= 0 || height_ <= 0; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  /// Fills the rectangles onto a true-colour target (offset by x, y, clipped); pixels no
  /// rectangle covers are left as they were. Raises EInvalidGraphicOperation for indexed targets.
  void Draw(TBitmap& target, int x, int y) const override;

  void AddRect(const FilledRect& rect) { rects_.push_back(rect); }
  const std::vector<FilledRect>& Rects() const { return rects_; }

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::vector<FilledRect> rects_;
};

/// Holds one graphic of any kind (or none) and owns it.
class TPicture : public TPersistent {
 public:
  TPicture() = default;
  explicit TPicture(std::unique_ptr<TGraphic> graphic) : graphic_(std::move(graphic)) {}

  std::string ClassName() const override { return "TPicture"; }
  /// The graphic held, or none.
  const TGraphic* Graphic() const { return graphic_.get(); }
  TGraphic* Graphic() { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }

 private:
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace leafloom

#pragma once
// The phone-sized raster every page is drawn on, in blue on white, and the preview that shares
// its pixels.

#include <cstdint>
#include <memory>
#include <string_view>

#include "conversion/TextLayout.h"
#include "platform/Bitmap.h"
#include "platform/Font.h"

namespace leafloom {

class TCanvas;

/// The colour pages are drawn on, 0x00BBGGRR.
inline constexpr std::uint32_t kPageBackground = 0x00FFFFFF;

class PageRaster {
 public:
  /// A white raster of width x height in the device format, drawing in a copy of the font.
  /// A negative size raises EOutOfResources ("Out of system resources").
  PageRaster(std::int32_t width, std::int32_t height, const TFont& font);
  ~PageRaster();
  PageRaster(const PageRaster&) = delete;
  PageRaster& operator=(const PageRaster&) = delete;

  std::int32_t Width() const { return bitmap_.Width(); }
  std::int32_t Height() const { return bitmap_.Height(); }
  /// Advance width of the ANSI string in the raster's font.
  std::int32_t TextWidth(std::string_view ansi);
  /// Cell height (ascent + descent) of the raster's font.
  std::int32_t TextHeight(std::string_view ansi);
  /// "a", "中" and "国" measured, with the raster's size read back.
  TextMetrics Measure();

  /// The whole raster white again.
  void ClearPage();
  /// Draws a page text from the top-left corner, clipped to the raster.
  void DrawPageText(std::string_view pageText);
  /// The preview now shares the page's pixels as they are; later drawing copies them first.
  const TBitmap& CopyToPreview();

  const TBitmap& Bitmap() const { return bitmap_; }
  const TBitmap& Preview() const { return preview_; }
  TCanvas& Canvas() { return *canvas_; }

 private:
  TBitmap bitmap_;
  TBitmap preview_;
  std::unique_ptr<TCanvas> canvas_;
};

}  // namespace leafloom

/*
 * Wraps a bitmap and a canvas bound to it: the constructor sizes the bitmap and sets the
 * background brush, Measure reads font metrics through the canvas, and each page is cleared with
 * ClearPage before DrawPageText draws it.
 */
#include "conversion/PageRaster.h"

#include "platform/Canvas.h"
#include "platform/CodePage.h"

namespace leafloom {

PageRaster::PageRaster(std::int32_t width, std::int32_t height, const TFont& font) {
  canvas_ = std::make_unique<TCanvas>(bitmap_, font);
  bitmap_.SetWidth(width);
  bitmap_.SetHeight(height);
  // ClearPage's FillRect paints with this brush, so every page starts on the background colour.
  canvas_->SetBrushColor(kPageBackground);
}

PageRaster::~PageRaster() = default;

std::int32_t PageRaster::TextWidth(std::string_view ansi) { return canvas_->TextWidth(ansi); }

std::int32_t PageRaster::TextHeight(std::string_view ansi) { return canvas_->TextHeight(ansi); }

TextMetrics PageRaster::Measure() {
  // Converted once for all rasters, since the strings never change.
  static const std::string wide = Utf8ToAnsi("中");
  static const std::string tall = Utf8ToAnsi("国");
  TextMetrics metrics;
  metrics.NarrowWidth = TextWidth("a");
  metrics.WideWidth = TextWidth(wide);
  metrics.LineHeight = TextHeight(tall);
  metrics.Width = Width();
  metrics.Height = Height();
  return metrics;
}

void PageRaster::ClearPage() { canvas_->FillRect(0, 0, Width(), Height()); }

void PageRaster::DrawPageText(std::string_view pageText) {
  canvas_->DrawText(pageText, 0, 0, Width(), Height());
}

const TBitmap& PageRaster::CopyToPreview() {
  // Assignment leaves bitmap_ free to draw the next page while the preview keeps this one.
  preview_ = bitmap_;
  return preview_;
}

}  // namespace leafloom

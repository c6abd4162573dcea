#include "conversion/PageEncoder.h"

#include <stdexcept>

#include "colour/Reduction.h"
#include "conversion/PageRaster.h"
#include "gif/Document.h"
#include "gif/SubImage.h"

namespace leafloom {

PageEncoder::PageEncoder(const ConversionSettings& settings, const TFont& font, PageOutput output)
    : settings_(settings),
      font_(font),
      output_(output),
      webCube_(settings.Document.ReductionChoice == WebCubePalette &&
               settings.Document.DitherChoice == NoDiffusion) {}

PageEncoder::~PageEncoder() = default;

void PageEncoder::Encode(EncodedPage& page) {
  if (!raster_) {
    raster_ = std::make_unique<PageRaster>(settings_.PhoneScreenWidth, settings_.PhoneScreenHeight, font_);
    scratch_ = std::make_unique<TGIFDocument>();
    scratch_->Settings = settings_.Document;
  }
  raster_->ClearPage();
  raster_->DrawPageText(page.Text);
  const TBitmap& drawn = raster_->Bitmap();
  // The page is shown even when it then fails to become a frame.
  if (output_.KeepDrawing) page.Drawing = drawn;
  page.Drawn = true;
  if (!output_.EncodeImage) return;
  TGIFSubImage* frame = nullptr;
  if (fastFrame_ != nullptr) {
    // The web cube maps each pixel on its own, and every page has the size and the table of
    // the first: only the indices are new.
    const std::int32_t width = fastFrame_->FrameWidth();
    std::uint8_t* indices = fastFrame_->Pixels();
    for (std::int32_t y = 0; y < fastFrame_->FrameHeight(); ++y, indices += width)
      MapRowToWebCube(drawn.ScanLine(y), 4, indices, width);
    frame = fastFrame_;
  } else {
    scratch_->ResetDocument();
    scratch_->AppendFrame(raster_->CopyToPreview());
    frame = scratch_->FrameAt(0);
    const bool fits = drawn.PixelFormat() == TPixelFormat::Device && !frame->IsBlank() &&
                      frame->FrameWidth() == drawn.Width() && frame->FrameHeight() == drawn.Height() &&
                      frame->LocalTable().ColorCount() > 0;
    if (webCube_ && fits) fastFrame_ = frame;
  }
  if (!EncodeFrameImage(*frame, page.Image))
    throw std::logic_error("a page frame without a colour table of its own");
}

}  // namespace leafloom

#include "conversion/PageEncoder.h"

#include <array>
#include <stdexcept>

#include "colour/Reduction.h"
#include "conversion/GlyphCells.h"
#include "conversion/PageRaster.h"
#include "platform/Canvas.h"

namespace leafloom {

PageEncoder::PageEncoder(const ConversionSettings& settings, const TFont& font, PageOutput output,
                         GlyphCellStore* sharedCells)
    : settings_(settings),
      font_(font),
      output_(output),
      webCube_(settings.Document.ReductionChoice == WebCubePalette &&
               settings.Document.DitherChoice == NoDiffusion),
      sharedCells_(sharedCells) {}

PageEncoder::~PageEncoder() = default;

void PageEncoder::Encode(EncodedPage& page) {
  if (webCubeTable_ && !output_.KeepDrawing) {
    // Cells copied straight into the indices give what drawing and mapping would.
    if (!cells_) {
      if (!sharedCells_) {
        ownCells_ = std::make_unique<GlyphCellStore>(kPageBackground, MapRowToWebCube);
        sharedCells_ = ownCells_.get();
      }
      cells_ = std::make_unique<GlyphCells>(*sharedCells_, *raster_);
    }
    if (cells_->DrawPage(page.Text, image_.Indices.data(), image_.Width, image_.Height)) {
      page.Drawn = true;
      Finish(page);
      return;
    }
  }
  if (!raster_)
    raster_ = std::make_unique<PageRaster>(settings_.PhoneScreenWidth, settings_.PhoneScreenHeight,
                                           font_);
  raster_->ClearPage();
  raster_->DrawPageText(page.Text);
  const TBitmap& drawn = raster_->Bitmap();
  // The page is shown even when it then fails to become a frame.
  if (output_.KeepDrawing) page.Drawing = drawn;
  page.Drawn = true;
  if (!output_.EncodeImage && !output_.KeepIndexed) return;
  if (webCubeTable_) {
    // The web cube maps each pixel on its own, and every page has the size and the table of
    // the first: only the indices are new.
    std::uint8_t* indices = image_.Indices.data();
    for (std::int32_t y = 0; y < image_.Height; ++y, indices += image_.Width)
      MapRowToWebCube(drawn.ScanLine(y), 4, indices, image_.Width);
  } else {
    importCopy_ = drawn;
    const TGIFDocumentSettings& document = settings_.Document;
    ImportRaster(importCopy_,
                 {document.ReductionChoice, document.DitherChoice, document.QuantizerBits}, image_);
    const bool fits = drawn.PixelFormat() == TPixelFormat::Device && !image_.Indices.empty() &&
                      image_.Width == drawn.Width() && image_.Height == drawn.Height() &&
                      !image_.Table.empty();
    webCubeTable_ = webCube_ && fits;
  }
  Finish(page);
}

void PageEncoder::Finish(EncodedPage& page) {
  if (output_.KeepIndexed) page.Indexed = image_;
  if (output_.EncodeImage) EncodeFrame(page);
}

void PageEncoder::EncodeFrame(EncodedPage& page) {
  const IndexedImage* encoded = &image_;
  if (settings_.Palette == PaletteChoice::Compact && !image_.Indices.empty()) {
    // Only the web cube's pages keep their table from page to page.
    compact_.Apply(image_, webCubeTable_ && compactFromWebCube_, compactImage_);
    compactFromWebCube_ = webCubeTable_;
    encoded = &compactImage_;
  }
  if (!encoded->Indices.empty() && encoded->Table.empty())
    throw std::logic_error("a page frame without a colour table of its own");
  EncodeImage(encoded->Record(settings_.Document.EncoderChoice), page.Image);
}

}  // namespace leafloom

#include "conversion/PageEncoder.h"

#include <array>
#include <stdexcept>

#include "colour/Reduction.h"
#include "conversion/GlyphCells.h"
#include "conversion/PageRaster.h"
#include "gif/Document.h"
#include "gif/SubImage.h"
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
  if (fastFrame_ && !output_.KeepDrawing) {
    // Cells copied straight into the indices give what drawing and mapping would.
    if (!cells_) {
      if (!sharedCells_) {
        ownCells_ = std::make_unique<GlyphCellStore>(kPageBackground, MapRowToWebCube);
        sharedCells_ = ownCells_.get();
      }
      cells_ = std::make_unique<GlyphCells>(*sharedCells_, *raster_);
    }
    if (cells_->DrawPage(page.Text, fastFrame_->Pixels(), fastFrame_->FrameWidth(),
                         fastFrame_->FrameHeight())) {
      page.Drawn = true;
      EncodeFrame(*fastFrame_, page);
      return;
    }
  }
  if (!raster_) {
    raster_ = std::make_unique<PageRaster>(settings_.PhoneScreenWidth, settings_.PhoneScreenHeight,
                                           font_);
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
                      frame->FrameWidth() == drawn.Width() &&
                      frame->FrameHeight() == drawn.Height() &&
                      frame->LocalTable().ColorCount() > 0;
    if (webCube_ && fits) fastFrame_ = frame;
  }
  EncodeFrame(*frame, page);
}

void PageEncoder::EncodeFrame(TGIFSubImage& frame, EncodedPage& page) {
  TGIFSubImage* encoded = &frame;
  if (settings_.Palette == PaletteChoice::Compact && !frame.IsBlank())
    encoded = &CompactColours(frame);
  if (!EncodeFrameImage(*encoded, page.Image))
    throw std::logic_error("a page frame without a colour table of its own");
}

TGIFSubImage& PageEncoder::CompactColours(TGIFSubImage& frame) {
  if (!compactFrame_) {
    compactDocument_ = std::make_unique<TGIFDocument>();
    compactDocument_->Settings = settings_.Document;
    auto compact = std::make_unique<TGIFSubImage>(compactDocument_.get());
    compactFrame_ = compact.get();
    compactDocument_->AppendFrame(std::move(compact));
  }
  compactFrame_->PlaceFrame(static_cast<std::uint16_t>(frame.FrameLeft()),
                            static_cast<std::uint16_t>(frame.FrameTop()),
                            static_cast<std::uint16_t>(frame.FrameWidth()),
                            static_cast<std::uint16_t>(frame.FrameHeight()));
  compactFrame_->SetFrameFlags(frame.FrameFlags());
  const std::uint8_t* pixels = frame.Pixels();
  std::uint8_t* out = compactFrame_->Pixels();
  const std::size_t count = static_cast<std::size_t>(frame.PixelBytes());
  // Pages of one book mostly use the same colours of the same table: map with the last page's
  // table while noting the colours, and build a new one only when they differ.
  const bool sameSource = &frame == compactSource_;
  if (sameSource && compactPair_) {
    // Most often the same two colours as the page before: one pass, without a store per colour
    // seen, that the compiler can run sixteen pixels at a time.
    const std::uint8_t a = compactPairColours_[0], b = compactPairColours_[1];
    const std::uint8_t toA = compactMap_[a], toB = compactMap_[b];
    std::uint8_t onlyPair = 1, seenA = 0, seenB = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t isA = pixels[i] == a;
      const std::uint8_t isB = pixels[i] == b;
      onlyPair &= isA | isB;
      seenA |= isA;
      seenB |= isB;
      out[i] = isA ? toA : toB;
    }
    if (onlyPair && seenA && seenB) return *compactFrame_;
  }
  std::array<std::uint8_t, 256> used{};
  for (std::size_t i = 0; i < count; ++i) {
    used[pixels[i]] = 1;
    out[i] = compactMap_[pixels[i]];
  }
  if (sameSource && used == compactUsed_) return *compactFrame_;

  // The used colours keep the order of the frame's table, so that pages of the same colours
  // get the same table.
  TGIFLocalColorMap& table = compactFrame_->LocalTable();
  table.DropAllEntries();
  for (std::int32_t index = 0; index < 256; ++index) {
    if (used[static_cast<std::size_t>(index)] == 0) continue;
    compactMap_[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(table.ColorCount());
    table.AppendColor(frame.LocalTable().ColorAt(index));
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = compactMap_[pixels[i]];
  compactUsed_ = used;
  compactPair_ = table.ColorCount() == 2;
  if (compactPair_) {
    std::size_t found = 0;
    for (std::size_t index = 0; index < 256 && found < 2; ++index)
      if (used[index] != 0) compactPairColours_[found++] = static_cast<std::uint8_t>(index);
  }
  // Only the web cube's shared frame keeps its table from page to page.
  compactSource_ = &frame == fastFrame_ ? &frame : nullptr;
  return *compactFrame_;
}

}  // namespace leafloom

#include "conversion/OptimizingFrameSink.h"

#include <array>

#include "conversion/PageEncoder.h"
#include "platform/PendingFile.h"

namespace leafloom {

namespace {

ScreenPixel PixelOf(const ColorTriple& colour) {
  return ScreenPixel{colour.Red} | (ScreenPixel{colour.Green} << 8) |
         (ScreenPixel{colour.Blue} << 16) | 0xFF000000u;
}

ColorTriple TripleOf(ScreenPixel pixel) {
  return ColorTriple{static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8),
                     static_cast<std::uint8_t>(pixel >> 16)};
}

// A page of text is drawn in two indices: the first pixel's and the first other one. Expands
// them without a branch or a lookup per pixel, so that the compiler vectorises the loop; false,
// with the screen to be filled again, when the page holds a third index.
[[gnu::noinline]] bool ExpandTwoIndices(const std::uint8_t* __restrict indices,
                                        ScreenPixel* __restrict screen, std::size_t count,
                                        const std::array<ScreenPixel, 256>& pixels) {
  if (count == 0) return true;
  const std::uint8_t first = indices[0];
  std::uint8_t second = first;
  for (std::size_t i = 1; i < count && second == first; ++i) second = indices[i];
  const ScreenPixel firstPixel = pixels[first], secondPixel = pixels[second];
  const ScreenPixel swap = firstPixel ^ secondPixel;
  std::uint32_t unknown = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t isFirst = 0u - std::uint32_t{indices[i] == first};
    const std::uint32_t isSecond = 0u - std::uint32_t{indices[i] == second};
    unknown |= ~(isFirst | isSecond);
    screen[i] = secondPixel ^ (swap & isFirst);
  }
  return unknown == 0;
}

}  // namespace

OptimizingFrameSink::OptimizingFrameSink(std::int32_t seconds, OptimizeLevel level)
    : delay_(FrameDelayFor(seconds)), level_(level) {}

OptimizingFrameSink::~OptimizingFrameSink() = default;

std::int32_t OptimizingFrameSink::FrameCount() const {
  return optimizer_ ? static_cast<std::int32_t>(optimizer_->Frames()) : 0;
}

GIFOptimizer::Step& OptimizingFrameSink::Prepared(const EncodedPage& page) const {
  if (prepared_.Present && prepared_.Number == page.Number) return prepared_.Step;
  const IndexedImage& image = page.Indexed;
  std::array<ScreenPixel, 256> pixels;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // An index past the table shows black, as a decoder shows it.
    pixels[i] = PixelOf(i < image.Table.size() ? image.Table[i] : ColorTriple{});
  }
  if (!optimizer_) {
    // Every page of a file is drawn with much the same colours: the first page's make the
    // global table, and a page with others carries a table of its own.
    std::array<bool, 256> used{};
    for (const std::uint8_t index : image.Indices) used[index] = true;
    GIFOptimizer::Options options;
    options.Level = level_;
    options.LoopCount = 0;
    for (std::size_t i = 0; i < used.size(); ++i)
      if (used[i]) options.GlobalColours.push_back(TripleOf(pixels[i]));
    buffer_.Clear();
    optimizer_ = std::make_unique<GIFOptimizer>(buffer_, static_cast<std::uint16_t>(image.Width),
                                                static_cast<std::uint16_t>(image.Height),
                                                std::move(options));
  }
  const std::size_t count = image.Indices.size();
  prepared_.Screen.resize(count);
  if (!ExpandTwoIndices(image.Indices.data(), prepared_.Screen.data(), count, pixels)) {
    for (std::size_t i = 0; i < count; ++i) prepared_.Screen[i] = pixels[image.Indices[i]];
  }
  prepared_.Present = false;
  prepared_.Step = optimizer_->Prepare(prepared_.Screen, delay_);
  prepared_.Present = true;
  prepared_.Number = page.Number;
  return prepared_.Step;
}

std::int64_t OptimizingFrameSink::FileSizeWith(EncodedPage& page) const {
  const GIFOptimizer::Step& step = Prepared(page);
  return optimizer_->SizeWith(step);
}

void OptimizingFrameSink::AppendPage(EncodedPage& page, const std::string& expectedPath) {
  GIFOptimizer::Step& step = Prepared(page);
  if (!file_) file_ = std::make_unique<PendingFile>(expectedPath);
  optimizer_->Apply(step, prepared_.Screen);
  prepared_.Present = false;
  Drain();
}

void OptimizingFrameSink::Drain() {
  file_->Write(buffer_.Bytes());
  buffer_.Clear();
}

void OptimizingFrameSink::Commit(const std::string& path) {
  optimizer_->Finish();
  Drain();
  file_->Commit(path);
  Discard();
}

void OptimizingFrameSink::Discard() {
  file_.reset();
  optimizer_.reset();
  buffer_.Clear();
  prepared_.Present = false;
}

}  // namespace leafloom

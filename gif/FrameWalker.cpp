#include "gif/FrameWalker.h"

#include <algorithm>
#include <array>

#include "platform/Errors.h"

namespace leafloom {

namespace {

constexpr std::uint8_t kRestoreBackground = 2;
constexpr std::uint8_t kRestorePrevious = 3;

ScreenPixel Opaque(const ColorTriple& colour) {
  return ScreenPixel{colour.Red} | (ScreenPixel{colour.Green} << 8) |
         (ScreenPixel{colour.Blue} << 16) | 0xFF000000u;
}

}  // namespace

FrameWalker::FrameWalker(TStream& stream, ReaderLimits limits, ReaderWarnings warnings)
    : reader_(stream, limits, std::move(warnings)) {
  version_ = reader_.ReadHead(screen_);
  globalTable_.assign(screen_.GlobalTable.Entries.begin(), screen_.GlobalTable.Entries.end());
  screen_.GlobalTable.Entries = globalTable_;
  const std::int64_t pixels = std::int64_t{screen_.Width} * screen_.Height;
  if (pixels > limits.MostImagePixels)
    RaiseGifError("Image too large: " + std::to_string(screen_.Width) + " x " +
                  std::to_string(screen_.Height) + " pixels");
  // Browsers start from an empty screen, whatever the background index says.
  canvas_.assign(static_cast<std::size_t>(pixels), 0);
  frame_.Number = -1;
}

void FrameWalker::ApplyPendingDisposal() {
  const std::int32_t width = screen_.Width;
  const std::int32_t areaWidth = areaRight_ - areaLeft_;
  if (areaWidth <= 0) return;
  if (pendingDisposal_ == kRestoreBackground) {
    // Browsers restore to the empty screen, not to the background colour.
    for (std::int32_t y = areaTop_; y < areaBottom_; ++y)
      std::fill_n(canvas_.begin() + std::ptrdiff_t{y} * width + areaLeft_, areaWidth, 0u);
  } else if (pendingDisposal_ == kRestorePrevious) {
    const ScreenPixel* from = saved_.data();
    for (std::int32_t y = areaTop_; y < areaBottom_; ++y, from += areaWidth)
      std::copy_n(from, areaWidth, canvas_.begin() + std::ptrdiff_t{y} * width + areaLeft_);
  }
}

void FrameWalker::Draw(const ImageRecord& image, std::span<const ColorTriple> table) {
  const ImagePlacement& place = image.Place;
  const std::int32_t width = screen_.Width;
  areaLeft_ = std::min<std::int32_t>(place.Left, screen_.Width);
  areaTop_ = std::min<std::int32_t>(place.Top, screen_.Height);
  areaRight_ = std::min<std::int32_t>(place.Left + place.Width, screen_.Width);
  areaBottom_ = std::min<std::int32_t>(place.Top + place.Height, screen_.Height);
  const std::int32_t areaWidth = areaRight_ - areaLeft_;
  const std::uint8_t disposal = frame_.Control ? frame_.Control->Disposal : 0;
  if (disposal == kRestorePrevious && areaWidth > 0) {
    saved_.resize(static_cast<std::size_t>(areaWidth) *
                  static_cast<std::size_t>(areaBottom_ - areaTop_));
    ScreenPixel* to = saved_.data();
    for (std::int32_t y = areaTop_; y < areaBottom_; ++y, to += areaWidth)
      std::copy_n(canvas_.begin() + std::ptrdiff_t{y} * width + areaLeft_, areaWidth, to);
  }
  pendingDisposal_ = disposal;
  if (areaWidth <= 0) return;

  // Every index's colour once, so that the rows below are a lookup; an index the table lacks
  // shows black, and the transparent index draws nothing.
  std::array<ScreenPixel, 256> colours;
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = i < table.size() ? Opaque(table[i]) : 0xFF000000u;
  const bool transparent = frame_.Control && frame_.Control->Transparent;
  const std::uint8_t clear = transparent ? frame_.Control->TransparentIndex : 0;
  for (std::int32_t y = areaTop_; y < areaBottom_; ++y) {
    const std::uint8_t* row = indices_.data() +
                              static_cast<std::size_t>(y - place.Top) * place.Width +
                              (areaLeft_ - place.Left);
    ScreenPixel* out = canvas_.data() + std::ptrdiff_t{y} * width + areaLeft_;
    if (transparent) {
      for (std::int32_t x = 0; x < areaWidth; ++x)
        if (row[x] != clear) out[x] = colours[row[x]];
    } else {
      for (std::int32_t x = 0; x < areaWidth; ++x) out[x] = colours[row[x]];
    }
  }
}

bool FrameWalker::Next() {
  if (ended_) return false;
  std::optional<GraphicControlRecord> control;
  for (;;) {
    switch (reader_.NextBlock()) {
      case GIFBlock::Extension: {
        const std::optional<ExtensionRecord> record = reader_.ReadExtension();
        if (!record) break;
        if (const auto* c = std::get_if<GraphicControlRecord>(&*record)) control = *c;
        if (const auto* loop = std::get_if<LoopRecord>(&*record)) loopCount_ = loop->LoopCount;
        break;
      }
      case GIFBlock::Image: {
        const ImageRecord image = reader_.ReadImageHead();
        const bool local = image.LocalTable.Present();
        const std::span<const ColorTriple> table =
            local ? image.LocalTable.Entries : std::span<const ColorTriple>(globalTable_);
        // What the data does not reach shows the background index, as a loaded document has it.
        const LZWStatus status =
            reader_.ReadImageData(image, decoder_, indices_, screen_.BackgroundIndex);
        ApplyPendingDisposal();
        frame_.Number += 1;
        frame_.Place = image.Place;
        frame_.TableSize = static_cast<std::int32_t>(table.size());
        frame_.LocalTable = local;
        frame_.Control = control;
        frame_.Status = status;
        Draw(image, table);
        return true;
      }
      case GIFBlock::Trailer:
        trailer_ = true;
        ended_ = true;
        return false;
      default:
        ended_ = true;
        return false;
    }
  }
}

}  // namespace leafloom

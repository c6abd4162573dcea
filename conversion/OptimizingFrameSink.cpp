#include "conversion/OptimizingFrameSink.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "conversion/PageEncoder.h"
#include "gif/screen/Screen.h"
#include "platform/PendingFile.h"

namespace leafloom {

namespace {

// The first index of the page other than its first pixel's, or that one when there is none.
// Pages begin with a margin of paper: eight pixels are compared at a time.
std::uint8_t FirstOther(const std::uint8_t* indices, std::size_t count) {
  const std::uint8_t first = indices[0];
  const std::uint64_t all = 0x0101010101010101ull * first;
  std::size_t i = 1;
  for (std::uint64_t word; i + 8 <= count; i += 8) {
    std::memcpy(&word, indices + i, sizeof word);
    if (word != all) break;
  }
  while (i < count && indices[i] == first) ++i;
  return i < count ? indices[i] : first;
}

// A page of text is drawn in two indices: the first pixel's and the first other one. Expands
// them without a branch or a lookup per pixel, so that the compiler vectorises the loop; false,
// with the screen to be filled again, when the page holds a third index.
[[gnu::noinline]] bool ExpandTwoIndices(const std::uint8_t* __restrict indices,
                                        ScreenPixel* __restrict screen, std::size_t count,
                                        const std::array<ScreenPixel, 256>& pixels) {
  if (count == 0) return true;
  const std::uint8_t first = indices[0];
  const std::uint8_t second = FirstOther(indices, count);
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

// The same for a page whose two indices have global indices: bytes out, not colours. False
// also when one of the two has none.
[[gnu::noinline]] bool MapTwoIndices(const std::uint8_t* __restrict indices,
                                     std::uint8_t* __restrict to, std::size_t count,
                                     const std::array<std::uint8_t, 256>& toGlobal,
                                     const std::array<std::uint8_t, 256>& unmapped) {
  if (count == 0) return true;
  const std::uint8_t first = indices[0];
  const std::uint8_t second = FirstOther(indices, count);
  if (unmapped[first] != 0 || unmapped[second] != 0) return false;
  const std::uint8_t firstIndex = toGlobal[first], secondIndex = toGlobal[second];
  const std::uint8_t swap = firstIndex ^ secondIndex;
  // A block at a time, so that a page of more indices is given up on at its first block of them.
  std::uint8_t unknown = 0;
  for (std::size_t at = 0; at < count && unknown == 0; at += 256) {
    const std::size_t end = std::min(count, at + 256);
    for (std::size_t i = at; i < end; ++i) {
      const std::uint8_t isFirst = 0u - std::uint8_t{indices[i] == first};
      const std::uint8_t isSecond = 0u - std::uint8_t{indices[i] == second};
      unknown |= static_cast<std::uint8_t>(~(isFirst | isSecond));
      to[i] = secondIndex ^ (swap & isFirst);
    }
  }
  return unknown == 0;
}

// Any page: each index through the map, one load a pixel (the map and the flag in one entry),
// with nothing that may alias the bytes stored.
bool MapIndices(const std::uint8_t* __restrict indices, std::uint8_t* __restrict to,
                std::size_t count, const std::array<std::uint8_t, 256>& toGlobal,
                const std::array<std::uint8_t, 256>& unmapped) {
  std::array<std::uint16_t, 256> map;
  for (std::size_t i = 0; i < map.size(); ++i)
    map[i] = static_cast<std::uint16_t>(toGlobal[i] | (unmapped[i] << 8));
  std::uint16_t flags = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t entry = map[indices[i]];
    to[i] = static_cast<std::uint8_t>(entry);
    flags |= entry;
  }
  return (flags >> 8) == 0;
}

}  // namespace

OptimizingFrameSink::OptimizingFrameSink(std::int32_t seconds, OptimizeLevel level,
                                         bool laterColors)
    : delay_(FrameDelayFor(seconds)), level_(level), laterColors_(laterColors) {}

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
    pixels[i] = OpaquePixel(i < image.Table.size() ? image.Table[i] : ColorTriple{});
  }
  if (!optimizer_) {
    // Every page of a file is drawn with much the same colours: the first page's make the
    // global table, and a page with others carries a table of its own.
    std::array<bool, 256> used{};
    for (const std::uint8_t index : image.Indices) used[index] = true;
    GIFOptimizer::Options options;
    options.Level = level_;
    options.LoopCount = 0;
    options.RoomForLaterColors = laterColors_;
    // Each colour once, though the page's table may hold it at two indices: the optimiser
    // numbers its global colours as a set.
    for (std::size_t i = 0; i < used.size(); ++i) {
      const ColorTriple colour = ColorOf(pixels[i]);
      if (used[i] && std::find(options.GlobalColors.begin(), options.GlobalColors.end(), colour) ==
                         options.GlobalColors.end())
        options.GlobalColors.push_back(colour);
    }
    buffer_.Clear();
    optimizer_ = std::make_unique<GIFOptimizer>(buffer_, static_cast<std::uint16_t>(image.Width),
                                                static_cast<std::uint16_t>(image.Height),
                                                std::move(options));
  }
  const std::size_t count = image.Indices.size();
  prepared_.Present = false;
  // Pages that keep to the global colours go to the optimiser as indices, which spares it a
  // screen of colours to compare and look up; the first page that does not takes the file to
  // colours for good.
  prepared_.Indexed = optimizer_->IndexedRoad() && ToGlobalIndices(image);
  if (prepared_.Indexed) {
    prepared_.Step = optimizer_->PrepareIndexed(prepared_.GlobalIndices, delay_);
  } else {
    prepared_.Screen.resize(count);
    if (!ExpandTwoIndices(image.Indices.data(), prepared_.Screen.data(), count, pixels)) {
      for (std::size_t i = 0; i < count; ++i) prepared_.Screen[i] = pixels[image.Indices[i]];
    }
    prepared_.Step = optimizer_->Prepare(prepared_.Screen, delay_);
  }
  prepared_.Present = true;
  prepared_.Number = page.Number;
  return prepared_.Step;
}

bool OptimizingFrameSink::ToGlobalIndices(const IndexedImage& image) const {
  if (!mapped_ || image.Table.size() != mappedTable_.size() ||
      !std::equal(image.Table.begin(), image.Table.end(), mappedTable_.begin())) {
    for (std::size_t i = 0; i < toGlobal_.size(); ++i) {
      // An index past the table shows black, as a decoder shows it.
      const std::int32_t global =
          optimizer_->GlobalIndexOf(i < image.Table.size() ? image.Table[i] : ColorTriple{});
      toGlobal_[i] = static_cast<std::uint8_t>(std::max(global, 0));
      unmapped_[i] = global < 0 ? 1 : 0;
    }
    mappedTable_.assign(image.Table.begin(), image.Table.end());
    mapped_ = true;
  }
  const std::size_t count = image.Indices.size();
  const std::uint8_t* const indices = image.Indices.data();
  prepared_.GlobalIndices.resize(count);
  std::uint8_t* const to = prepared_.GlobalIndices.data();
  if (MapTwoIndices(indices, to, count, toGlobal_, unmapped_)) return true;
  if (MapIndices(indices, to, count, toGlobal_, unmapped_)) return true;
  return AddPageColors(image) && MapIndices(indices, to, count, toGlobal_, unmapped_);
}

bool OptimizingFrameSink::AddPageColors(const IndexedImage& image) const {
  if (!laterColors_) return false;
  std::array<bool, 256> used{};
  for (const std::uint8_t index : image.Indices) used[index] = true;
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (!used[i] || unmapped_[i] == 0) continue;
    const std::int32_t global =
        optimizer_->AddGlobalColor(i < image.Table.size() ? image.Table[i] : ColorTriple{});
    if (global < 0) return false;
    toGlobal_[i] = static_cast<std::uint8_t>(global);
    unmapped_[i] = 0;
  }
  return true;
}

std::int64_t OptimizingFrameSink::FileSizeWith(EncodedPage& page) const {
  const GIFOptimizer::Step& step = Prepared(page);
  return optimizer_->SizeWith(step);
}

void OptimizingFrameSink::AppendPage(EncodedPage& page, const std::string& expectedPath) {
  GIFOptimizer::Step& step = Prepared(page);
  if (!file_) file_ = std::make_unique<PendingFile>(expectedPath);
  if (prepared_.Indexed)
    optimizer_->ApplyIndexed(step, prepared_.GlobalIndices);
  else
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
  // The global table as the pages left it, over the one written with the first.
  file_->Commit(path, laterColors_ ? optimizer_->Head() : std::vector<std::uint8_t>{});
  Discard();
}

void OptimizingFrameSink::Discard() {
  file_.reset();
  optimizer_.reset();
  buffer_.Clear();
  prepared_.Present = false;
  mapped_ = false;  // the next file's global colours are its own
}

}  // namespace leafloom

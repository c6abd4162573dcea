#include "gif/screen/Optimizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "gif/screen/FrameWalker.h"
#include "gif/screen/IndexedWalk.h"
#include "gif/stream/FrameSequence.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

namespace leafloom {

namespace {

constexpr ScreenPixel kColorBits = 0x00FFFFFF;

// Codes a row whose pixels are all `recent0`, `recent1` or (seen through) as they were, as
// index0, index1 or `clear`; false, with the row to be coded again, when another is met. No
// branch per pixel and no aliasing, so that the compiler vectorises it.
bool CodeTwoColorRow(const ScreenPixel* __restrict now, const ScreenPixel* __restrict was,
                     std::uint8_t* __restrict to, std::int32_t width, ScreenPixel recent0,
                     ScreenPixel recent1, std::uint8_t index0, std::uint8_t index1,
                     std::uint8_t clear, bool seeThrough) {
  const std::uint32_t swap = index0 ^ index1, seen = seeThrough ? ~0u : 0u;
  std::uint32_t unknown = 0;
  for (std::int32_t x = 0; x < width; ++x) {
    const ScreenPixel pixel = now[x];
    // All ones where true.
    const std::uint32_t first = 0u - std::uint32_t{pixel == recent0};
    const std::uint32_t second = 0u - std::uint32_t{pixel == recent1};
    const std::uint32_t kept = seen & (0u - std::uint32_t{pixel == was[x]});
    unknown |= ~(first | second | kept);
    const std::uint32_t coded = index1 ^ (swap & first);
    to[x] = static_cast<std::uint8_t>(coded ^ ((coded ^ clear) & kept));
  }
  return unknown == 0;
}

// A row of global indices seen through: the pixels that stay as they were become `clear`.
void SeeThroughRow(const std::uint8_t* __restrict now, const std::uint8_t* __restrict was,
                   std::uint8_t* __restrict to, std::int32_t width, std::uint8_t clear) {
  for (std::int32_t x = 0; x < width; ++x) to[x] = now[x] == was[x] ? clear : now[x];
}

// The next free code at which the sooner restart of a full table falls (the plain coder's
// comes at 4095).
constexpr std::int32_t kSoonerRestart = 4093;

// Fewer bytes of codes than this never fill the LZW table: each code is at least about as wide
// as the table's size at that point needs (one bit less is counted, to be sure). Worked out
// once per code size.
std::size_t TableFillingBytes(std::int32_t indexBits) {
  static const std::array<std::size_t, 12> bytes = [] {
    std::array<std::size_t, 12> table{};
    for (std::int32_t codeSize = 2; codeSize < 12; ++codeSize) {
      std::int64_t bits = 0;
      for (std::int32_t next = (1 << codeSize) + 2; next < kSoonerRestart; ++next)
        bits += std::max(
            static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(next))) - 1,
            codeSize + 1);
      table[static_cast<std::size_t>(codeSize)] = static_cast<std::size_t>(bits / 8);
    }
    return table;
  }();
  return bytes[static_cast<std::size_t>(std::clamp(indexBits, 2, 11))];
}

// How often a row of indices changes from one pixel to the next: what LZW codes cost follows.
// A loop without an exit, which the compiler vectorises.
std::int32_t Changes(const std::uint8_t* __restrict row, std::int32_t width) {
  std::int32_t changes = 0;
  for (std::int32_t x = 1; x < width; ++x) changes += row[x] != row[x - 1];
  return changes;
}

// How often a row of global indices changes from pixel to pixel, as it is and with the pixels
// that stay as they were made `clear`, added to the counts; nothing is stored, so that the
// frames where leaving pixels transparent cannot pay (the most) cost only this pass.
void CountChanges(const std::uint8_t* __restrict now, const std::uint8_t* __restrict was,
                  std::int32_t width, std::uint8_t clear, std::int64_t& opaque,
                  std::int64_t& seeThrough, std::int64_t& unchanged) {
  std::int32_t opaqueChanges = 0, seeThroughChanges = 0, same = now[0] == was[0];
  for (std::int32_t x = 1; x < width; ++x) {
    const std::uint8_t left = now[x - 1] == was[x - 1] ? clear : now[x - 1];
    const std::uint8_t here = now[x] == was[x] ? clear : now[x];
    opaqueChanges += now[x] != now[x - 1];
    seeThroughChanges += here != left;
    same += now[x] == was[x];
  }
  opaque += opaqueChanges;
  seeThrough += seeThroughChanges;
  unchanged += same;
}

// The rows counted for LeavingCanPay: every fourth of a tall frame, which tells as well for
// pages of lines at a quarter of the cost.
std::int32_t SampledRowStep(std::int32_t areaHeight) { return areaHeight > 32 ? 4 : 1; }

// Whether leaving the unchanged pixels transparent can pay: there are some, and they make the
// frame no less simple (no more changes from pixel to pixel). Unchanged paper around changed
// paper never passes, and such frames, the most of a book, cost one coding.
bool LeavingCanPay(std::int64_t opaqueChanges, std::int64_t seeThroughChanges,
                   std::int64_t unchanged) {
  return unchanged > 0 && seeThroughChanges <= opaqueChanges;
}

// The LZW minimum code size's bits for indices up to `largest`.
std::int32_t IndexBitsFor(std::uint8_t largest) {
  return std::max(1, BitsForColorCount(largest + 1));
}

// Marks the indices a frame holds. Frames of text are long runs of two or three indices: a block
// of 32 holding only the two met last is checked at once (a loop the compiler vectorises), and
// only the other blocks are marked pixel by pixel.
void MarkUsed(std::span<const std::uint8_t> indices, std::array<bool, 256>& used) {
  const std::uint8_t* p = indices.data();
  const std::uint8_t* const end = p + indices.size();
  if (p == end) return;
  // Every index a or b ever holds is marked: the first here, the others in the blocks they
  // were met in.
  std::uint8_t a = *p, b = *p;
  used[a] = true;
  constexpr std::ptrdiff_t kBlock = 32;
  for (; end - p >= kBlock; p += kBlock) {
    std::uint8_t other = 0;
    for (std::ptrdiff_t k = 0; k < kBlock; ++k) other |= (p[k] != a) & (p[k] != b);
    if (other == 0) continue;
    for (std::ptrdiff_t k = 0; k < kBlock; ++k) {
      used[p[k]] = true;
      if (p[k] != a) {
        b = a;
        a = p[k];
      }
    }
  }
  for (; p < end; ++p) used[*p] = true;
}

// The largest of the bytes: a loop without an exit, which the compiler vectorises.
std::uint8_t Largest(const std::uint8_t* __restrict from, std::size_t count) {
  std::uint8_t largest = 0;
  for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, from[i]);
  return largest;
}

ColorTriple TripleOf(ScreenPixel pixel) {
  return ColorTriple{static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8),
                     static_cast<std::uint8_t>(pixel >> 16)};
}

}  // namespace

// Colours to table indices for one table of at most 256 entries: open addressing over the
// colour's bits, so a page of runs costs a probe or two per pixel and no allocation.
class ColorIndex {
 public:
  void Clear() {
    index_.fill(kFree);
    count_ = 0;
  }
  std::int32_t Count() const { return count_; }
  /// The colour's index, -1 when it has none.
  std::int32_t Find(ScreenPixel colour) const {
    const std::uint32_t key = colour & kColorBits;
    for (std::uint32_t at = Hash(key);; at = (at + 1) & kMask) {
      if (index_[at] == kFree) return -1;
      if (key_[at] == key) return index_[at];
    }
  }
  /// The colour's index, added when new; -1 when the table is full (limit entries).
  std::int32_t FindOrAdd(ScreenPixel colour, std::int32_t limit) {
    const std::uint32_t key = colour & kColorBits;
    for (std::uint32_t at = Hash(key);; at = (at + 1) & kMask) {
      if (index_[at] == kFree) {
        if (count_ >= limit) return -1;
        key_[at] = key;
        index_[at] = static_cast<std::int16_t>(count_);
        return count_++;
      }
      if (key_[at] == key) return index_[at];
    }
  }

 private:
  static constexpr std::uint32_t kSlots = 1024, kMask = kSlots - 1;
  static constexpr std::int16_t kFree = -1;
  static std::uint32_t Hash(std::uint32_t key) { return (key * 2654435761u) >> 22; }
  std::array<std::uint32_t, kSlots> key_{};
  std::array<std::int16_t, kSlots> index_{};
  std::int32_t count_ = 0;
};

namespace {}  // namespace

GIFOptimizer::GIFOptimizer(TStream& out, std::uint16_t width, std::uint16_t height, Options options)
    : out_(out),
      width_(width),
      height_(height),
      options_(std::move(options)),
      shown_(static_cast<std::size_t>(width) * height, 0),
      globalIndex_(std::make_unique<ColorIndex>()),
      frameIndex_(std::make_unique<ColorIndex>()) {
  if (options_.GlobalColors.size() > 256) options_.GlobalColors.clear();
  // Each colour once, so that a colour's place in the table is the index it is found at.
  globalIndex_->Clear();
  std::erase_if(options_.GlobalColors, [this](const ColorTriple& c) {
    const std::int32_t count = globalIndex_->Count();
    globalIndex_->FindOrAdd(OpaquePixel(c), 256);
    return globalIndex_->Count() == count;
  });
  if (options_.GlobalColors.empty()) road_ = Road::Colors;
  globalColorCount_ = static_cast<std::int32_t>(options_.GlobalColors.size());
  // A spare entry for transparency when the table's padding leaves room for one (a larger
  // table would cost every file its bytes); it is no colour's index, so a black among the
  // colours keeps its own.
  std::vector<ColorTriple> global = options_.GlobalColors;
  const auto size = static_cast<std::int32_t>(global.size());
  if (options_.RoomForLaterColors && size > 0 && size < 256) {
    // The last entry is the spare until a colour needs it; the entries between are black until
    // a colour takes them, and no frame draws them before.
    global.resize(256, ColorTriple{});
    globalSpare_ = 255;
    roomForLater_ = true;
  } else if (size > 0 && BitsForColorCount(size + 1) == BitsForColorCount(size)) {
    globalSpare_ = static_cast<std::int32_t>(global.size());
    global.push_back(ColorTriple{});
  } else if (size == 2) {
    // Codes are never narrower than two bits, so a table of two colours leaves the indices 2
    // and 3 to the codes: 2 serves as the transparent index without an entry in the table (a
    // pixel of it is never drawn, so it needs no colour).
    globalSpare_ = 2;
  }
  globalLimit_ = std::max(size + (globalSpare_ == size ? 1 : 0), globalSpare_ + 1);
  options_.GlobalColors = std::move(global);
  TMemoryStream head;
  WriteHead(head);
  out_.WriteBuffer(head.Bytes().data(), static_cast<std::int32_t>(head.Bytes().size()));
  written_ = static_cast<std::int64_t>(head.Bytes().size());
}

void GIFOptimizer::WriteHead(TStream& to) const {
  LogicalScreenRecord screen;
  screen.Width = static_cast<std::uint16_t>(width_);
  screen.Height = static_cast<std::uint16_t>(height_);
  screen.ColorDepth = 7;
  screen.IndexBitsWithoutTable = 1;
  screen.GlobalTable = ColorTableRecord{options_.GlobalColors, false};
  WriteLogicalScreen(to, Version89a, screen);
  if (options_.LoopCount) {
    LoopRecord loop;
    loop.LoopCount = *options_.LoopCount;
    WriteLoop(to, loop);
  }
}

std::vector<std::uint8_t> GIFOptimizer::Head() const {
  TMemoryStream head;
  WriteHead(head);
  return head.TakeBytes();
}

std::int32_t GIFOptimizer::AddGlobalColor(ColorTriple colour) {
  const std::int32_t known = GlobalIndexOf(colour);
  if (known >= 0 || !roomForLater_) return known;
  const std::int32_t index = globalIndex_->FindOrAdd(OpaquePixel(colour), 256);
  if (index < 0) return -1;
  options_.GlobalColors[static_cast<std::size_t>(index)] = colour;
  globalColorCount_ = index + 1;
  // The last colour takes the spare: the frames before it that left pixels transparent through
  // it never draw it, and the frames after it make none transparent, as in any full table.
  if (index == globalSpare_) globalSpare_ = -1;
  return index;
}

GIFOptimizer::~GIFOptimizer() = default;

GIFOptimizer::Area GIFOptimizer::ClearedArea(std::span<const ScreenPixel> screen,
                                             std::span<const ScreenPixel> shown,
                                             const Area& within) const {
  // Most screens show something everywhere: one pass that only ands the pixels tells.
  ScreenPixel all = 0xFFFFFFFFu;
  for (std::int32_t y = within.Top; y < within.Bottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width_;
    for (std::int32_t x = within.Left; x < within.Right; ++x) all &= screen[row + x];
  }
  if (Drawn(all)) return Area{};
  Area cleared{width_, height_, 0, 0};
  for (std::int32_t y = within.Top; y < within.Bottom; ++y)
    for (std::int32_t x = within.Left; x < within.Right; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * width_ + x;
      if (Drawn(screen[at]) || !Drawn(shown[at])) continue;
      cleared.Left = std::min(cleared.Left, x);
      cleared.Right = std::max(cleared.Right, x + 1);
      cleared.Top = std::min(cleared.Top, y);
      cleared.Bottom = std::max(cleared.Bottom, y + 1);
    }
  if (cleared.Right <= cleared.Left) return Area{};
  return cleared;
}

template <typename Pixel>
GIFOptimizer::Area GIFOptimizer::ChangedArea(std::span<const Pixel> screen,
                                             std::span<const Pixel> shown) const {
  Area area{width_, height_, 0, 0};
  for (std::int32_t y = 0; y < height_; ++y) {
    const Pixel* now = screen.data() + static_cast<std::ptrdiff_t>(y) * width_;
    const Pixel* was = shown.data() + static_cast<std::ptrdiff_t>(y) * width_;
    if (std::memcmp(now, was, static_cast<std::size_t>(width_) * sizeof(Pixel)) == 0) continue;
    std::int32_t left = 0, right = width_;
    while (now[left] == was[left]) ++left;
    while (now[right - 1] == was[right - 1]) --right;
    area.Left = std::min(area.Left, left);
    area.Right = std::max(area.Right, right);
    area.Top = std::min(area.Top, y);
    area.Bottom = y + 1;
  }
  if (area.Right <= area.Left) return Area{};
  return area;
}

GIFOptimizer::Step& GIFOptimizer::StepOfNoPixels(Step& step) const {
  step.Merge = Merges(step.Delay);
  if (!step.Merge) step.Frame = NothingFrame(step.Delay);
  return step;
}

bool GIFOptimizer::MergesUnchanged(Step& step, Area& area) const {
  step.Merge = Merges(step.Delay);
  // A delay too long for one frame: a frame of one unchanged pixel carries the rest.
  if (!step.Merge) area = Area{0, 0, 1, 1};
  return step.Merge;
}

void GIFOptimizer::AddScreen(std::span<const ScreenPixel> screen, std::uint16_t delay) {
  Step step = Prepare(screen, delay);
  Apply(step, screen);
}

GIFOptimizer::Step GIFOptimizer::Prepare(std::span<const ScreenPixel> screen, std::uint16_t delay) {
  if (screen.size() != shown_.size())
    throw std::logic_error("GIFOptimizer: a screen of the wrong size");
  if (road_ == Road::Indexed) LeaveIndexedRoad();
  Step step;
  step.Delay = delay;
  if (shown_.empty()) return StepOfNoPixels(step);
  if (first_) {
    // The first frame is whole, so that a viewer that shows only it shows the whole page.
    step.Frame = CodeFrame(screen, shown_, Area{0, 0, width_, height_}, delay);
    return step;
  }
  std::span<const ScreenPixel> shown = shown_;
  Area area = ChangedArea(screen, shown);
  // What must show nothing again can only be taken back by disposing of the frame that drew
  // it: the frame before, when it covers all of that, is restored to the empty screen after it
  // shows, and this frame draws what of its area still shows.
  if (!area.Empty()) {
    const Area cleared = ClearedArea(screen, shown, area);
    if (!cleared.Empty()) {
      if (!pending_.Present || !pending_.Place.Holds(cleared))
        RaiseGifError("Cannot optimise: a frame clears what an earlier one drew");
      step.Disposed = shown_;
      for (std::int32_t y = pending_.Place.Top; y < pending_.Place.Bottom && y < height_; ++y)
        std::fill(
            step.Disposed.begin() + static_cast<std::ptrdiff_t>(y) * width_ + pending_.Place.Left,
            step.Disposed.begin() + static_cast<std::ptrdiff_t>(y) * width_ +
                std::min(pending_.Place.Right, width_),
            0u);
      shown = step.Disposed;
      area = ChangedArea(screen, shown);
      // The disposal needs a frame after it.
      if (area.Empty()) area = Area{0, 0, 1, 1};
    }
  }
  if (area.Empty() && MergesUnchanged(step, area)) return step;
  step.Frame = CodeFrame(screen, shown, area, delay);
  return step;
}

GIFOptimizer::Step GIFOptimizer::PrepareIndexed(std::span<const std::uint8_t> screen,
                                                std::uint16_t delay) {
  if (screen.size() != shown_.size())
    throw std::logic_error("GIFOptimizer: a screen of the wrong size");
  if (!IndexedRoad())
    throw std::logic_error("GIFOptimizer: a screen of indices after one of colours");
  // As Prepare goes, where a screen of global indices always shows everywhere.
  Step step;
  step.Delay = delay;
  if (screen.empty()) return StepOfNoPixels(step);
  if (first_) {
    step.Frame = CodeIndexedFrame(screen, Area{0, 0, width_, height_}, delay);
    return step;
  }
  Area area = ChangedArea<std::uint8_t>(screen, shownIndices_);
  if (area.Empty() && MergesUnchanged(step, area)) return step;
  step.Frame = CodeIndexedFrame(screen, area, delay);
  return step;
}

void GIFOptimizer::ApplyIndexed(Step& step, std::span<const std::uint8_t> screen) {
  if (step.Merge) {
    pending_.Delay = static_cast<std::uint16_t>(pending_.Delay + step.Delay);
    return;
  }
  if (road_ == Road::Open) {
    shownIndices_.resize(screen.size());  // the first frame is whole
    road_ = Road::Indexed;
  }
  first_ = false;
  FlushPending();
  pending_ = std::move(step.Frame);
  if (!screen.empty()) CopyArea<std::uint8_t>(screen, shownIndices_, pending_.Place);
}

bool GIFOptimizer::Merges(std::uint16_t delay) const {
  return pending_.Present && pending_.Delay + delay <= 0xFFFF;
}

template <typename Pixel>
void GIFOptimizer::CopyArea(std::span<const Pixel> screen, std::vector<Pixel>& shown,
                            const Area& area) const {
  for (std::int32_t y = area.Top; y < area.Bottom; ++y)
    std::copy_n(screen.data() + static_cast<std::ptrdiff_t>(y) * width_ + area.Left,
                area.Right - area.Left,
                shown.begin() + static_cast<std::ptrdiff_t>(y) * width_ + area.Left);
}

std::int32_t GIFOptimizer::GlobalIndexOf(ColorTriple colour) const {
  if (globalColorCount_ == 0) return -1;
  return globalIndex_->Find(OpaquePixel(colour));
}

void GIFOptimizer::LeaveIndexedRoad() {
  std::array<ScreenPixel, 256> colours{};
  for (std::int32_t i = 0; i < globalColorCount_; ++i) {
    colours[static_cast<std::size_t>(i)] =
        OpaquePixel(options_.GlobalColors[static_cast<std::size_t>(i)]);
  }
  for (std::size_t i = 0; i < shownIndices_.size(); ++i) shown_[i] = colours[shownIndices_[i]];
  shownIndices_ = {};
  road_ = Road::Colors;
}

std::vector<std::uint8_t> GIFOptimizer::CodeImage(const ImageRecord& image,
                                                  std::size_t shorterThan) {
  // Codes with the given coder and table restart, giving up (empty) once the codes alone are
  // no shorter.
  const auto codeWith = [&](TEncoderChoice coder, std::int32_t restartAt, std::size_t limit) {
    ImageRecord record = image;
    record.Encoder = coder;
    record.RestartAt = restartAt;
    if (limit != kNoLimit) record.MostCodeBytes = static_cast<std::int64_t>(limit) - 1;
    TMemoryStream coded;
    try {
      WriteImage(coded, record, &coderTable_);
    } catch (const ECodeTooLong&) {
      return std::vector<std::uint8_t>{};
    }
    return coded.TakeBytes();
  };
  const auto shorter = [](std::vector<std::uint8_t>& best, std::vector<std::uint8_t> other) {
    if (!other.empty() && (best.empty() || other.size() < best.size())) best = std::move(other);
  };
  const auto limitFor = [&](const std::vector<std::uint8_t>& best) {
    return best.empty() ? shorterThan : best.size();
  };
  std::vector<std::uint8_t> best = codeWith(image.Encoder, 0, shorterThan);
  // A frame that fills the LZW table is also coded with the table restarted two codes sooner:
  // where the restart falls moves every later code, and about half of such frames come out
  // shorter so.
  if (!best.empty() && best.size() > TableFillingBytes(image.IndexBits))
    shorter(best, codeWith(image.Encoder, kSoonerRestart, best.size()));
  if (options_.Level != OptimizeLevel::Max) return best;
  // The max level also tries a parse that looks ahead, and keeps the shorter.
  shorter(best, codeWith(LookaheadLZWEncoding, 0, limitFor(best)));
  return best;
}

std::int32_t GIFOptimizer::LowestFree(std::vector<std::uint8_t>& indices,
                                      std::int32_t spare) const {
  std::array<bool, 256> used{};
  MarkUsed(indices, used);
  std::int32_t lowest = 0;
  while (lowest < spare && used[static_cast<std::size_t>(lowest)]) ++lowest;
  if (lowest < spare)
    std::replace(indices.begin(), indices.end(), static_cast<std::uint8_t>(spare),
                 static_cast<std::uint8_t>(lowest));
  return lowest;
}

void GIFOptimizer::TryLeavingUnchanged(ImageRecord& image, Pending& best) {
  // The transparent index: that of the pixels that show nothing where the frame has some,
  // else the lowest the drawn pixels leave free.
  const auto clear = static_cast<std::uint8_t>(
      best.Transparent ? best.TransparentIndex : LowestFree(alternatives_, globalSpare_));
  if (clear != globalSpare_)
    std::replace(alternatives_.begin(), alternatives_.end(),
                 static_cast<std::uint8_t>(globalSpare_), clear);
  const auto indexBitsFor = [&image](std::uint8_t largest) {
    image.IndexBits = IndexBitsFor(largest);
    image.ColorLimit = largest + 1;
  };
  const std::uint8_t largest = Largest(alternatives_.data(), alternatives_.size());
  // The byte limit counts codes only, so a coding under it may still be the longer frame.
  const auto take = [&](std::vector<std::uint8_t> coded) {
    if (coded.empty() || coded.size() >= best.Image.size()) return;
    best.Image = std::move(coded);
    best.Transparent = true;
    best.TransparentIndex = clear;
  };
  // Every unchanged pixel transparent, then each as its colour or transparent, whichever
  // continues the codes' strings; each kept when shorter than what came before.
  image.Indices = alternatives_;
  indexBitsFor(largest);
  take(CodeImage(image, best.Image.size()));
  image.Indices = indices_;
  image.Alternatives = alternatives_;
  indexBitsFor(std::max(largest, Largest(indices_.data(), indices_.size())));
  take(CodeImage(image, best.Image.size()));
  image.Alternatives = {};
}

GIFOptimizer::Pending GIFOptimizer::CodeIndexedFrame(std::span<const std::uint8_t> screen,
                                                     const Area& area, std::uint16_t delay) {
  const std::int32_t areaWidth = area.Right - area.Left, areaHeight = area.Bottom - area.Top;
  const auto pixels = static_cast<std::size_t>(areaWidth) * static_cast<std::size_t>(areaHeight);
  const bool firstFrame = framesWritten_ == 0 && !pending_.Present;
  const auto clear = static_cast<std::uint8_t>(std::max(globalSpare_, 0));
  const auto row = [&](std::span<const std::uint8_t> of, std::int32_t y) {
    return of.data() + static_cast<std::ptrdiff_t>(y) * width_ + area.Left;
  };

  indices_.resize(pixels);
  std::uint8_t* to = indices_.data();
  for (std::int32_t y = area.Top; y < area.Bottom; ++y, to += areaWidth)
    std::memcpy(to, row(screen, y), static_cast<std::size_t>(areaWidth));
  const std::uint8_t largest = Largest(indices_.data(), pixels);
  if (largest >= globalColorCount_)
    throw std::logic_error("GIFOptimizer: a screen index beyond the global colours");

  ImageRecord image;
  image.Place = ImagePlacement{static_cast<std::uint16_t>(area.Left),
                               static_cast<std::uint16_t>(area.Top),
                               static_cast<std::uint16_t>(areaWidth),
                               static_cast<std::uint16_t>(areaHeight),
                               false,
                               0};
  image.Indices = indices_;
  // The codes need only be wide enough for the indices the frame holds, not for the table.
  image.IndexBits = IndexBitsFor(largest);
  image.ColorLimit = largest + 1;
  Pending best;
  best.Image = CodeImage(image);
  best.TransparentIndex = clear;
  if (options_.Level != OptimizeLevel::Crop && !firstFrame && globalSpare_ >= 0) {
    std::int64_t opaqueChanges = 0, seeThroughChanges = 0, unchanged = 0;
    const std::int32_t step = SampledRowStep(areaHeight);
    for (std::int32_t y = area.Top; y < area.Bottom; y += step)
      CountChanges(row(screen, y), row(shownIndices_, y), areaWidth, clear, opaqueChanges,
                   seeThroughChanges, unchanged);
    if (LeavingCanPay(opaqueChanges, seeThroughChanges, unchanged)) {
      alternatives_.resize(pixels);
      to = alternatives_.data();
      for (std::int32_t y = area.Top; y < area.Bottom; ++y, to += areaWidth)
        SeeThroughRow(row(screen, y), row(shownIndices_, y), to, areaWidth, clear);
      TryLeavingUnchanged(image, best);
    }
  }
  best.Present = true;
  best.Place = area;
  best.Delay = delay;
  return best;
}

void GIFOptimizer::Apply(Step& step, std::span<const ScreenPixel> screen) {
  if (step.Merge) {
    pending_.Delay = static_cast<std::uint16_t>(pending_.Delay + step.Delay);
    return;
  }
  road_ = Road::Colors;
  if (!step.Disposed.empty()) {
    pending_.Disposal = kRestoreBackground;
    shown_.swap(step.Disposed);
  }
  first_ = false;
  FlushPending();
  pending_ = std::move(step.Frame);
  if (!shown_.empty()) CopyArea<ScreenPixel>(screen, shown_, pending_.Place);
}

std::int64_t GIFOptimizer::SizeWith(const Step& step) const {
  const auto frameBytes = [](const Pending& frame) {
    return frame.Present ? kGraphicControlBytes + static_cast<std::int64_t>(frame.Image.size()) : 0;
  };
  return written_ + frameBytes(pending_) + (step.Merge ? 0 : frameBytes(step.Frame)) + 1;
}

GIFOptimizer::Pending GIFOptimizer::CodeFrame(std::span<const ScreenPixel> screen,
                                              std::span<const ScreenPixel> shown, const Area& area,
                                              std::uint16_t delay) {
  const std::int32_t areaWidth = area.Right - area.Left, areaHeight = area.Bottom - area.Top;
  const auto pixels = static_cast<std::size_t>(areaWidth) * static_cast<std::size_t>(areaHeight);
  const bool firstFrame = framesWritten_ == 0 && !pending_.Present;
  // The area's rows, now and as the frames so far left them.
  const auto rowNow = [&](std::int32_t y) {
    return screen.data() + static_cast<std::ptrdiff_t>(y) * width_ + area.Left;
  };
  const auto rowShown = [&](std::int32_t y) {
    return shown.data() + static_cast<std::ptrdiff_t>(y) * width_ + area.Left;
  };

  ImageRecord image;
  image.Place = ImagePlacement{static_cast<std::uint16_t>(area.Left),
                               static_cast<std::uint16_t>(area.Top),
                               static_cast<std::uint16_t>(areaWidth),
                               static_cast<std::uint16_t>(areaHeight),
                               false,
                               0};
  // Codes the area with a table: every pixel drawn (Opaque), or the unchanged ones left
  // transparent (SeeThrough); the bytes are the descriptor, the local table and the image data.
  // False, with nothing coded, when the table lacks a colour drawn or a transparent entry
  // needed (pixels that show nothing, where nothing showed before: AddScreen disposed of the
  // rest).
  enum class Unchanged { Opaque, SeeThrough };
  // Coding stops (with an empty image) once the frame is no shorter than this.
  std::size_t shorterThan = kNoLimit;
  // The indices of the area into `into`; false when the table lacks a colour drawn or a
  // transparent entry needed. `cleared` tells whether a pixel was left transparent.
  const auto fill = [&](const ColorIndex& colours, std::int32_t transparent, Unchanged unchanged,
                        std::vector<std::uint8_t>& into, bool& cleared) {
    const bool seeThrough = unchanged == Unchanged::SeeThrough;
    into.resize(pixels);
    std::uint8_t* to = into.data();
    const auto clear = static_cast<std::uint8_t>(std::max(transparent, 0));
    cleared = seeThrough;
    // The two colours met last, in locals the compiler keeps in registers across the byte
    // stores: a page of text is mostly runs of its paper and its ink. Colours that show nothing
    // are never found, so 0 marks an empty place.
    ScreenPixel recent0 = 0, recent1 = 0;
    std::uint8_t index0 = 0, index1 = 0;
    const std::int32_t width = areaWidth;
    for (std::int32_t y = area.Top; y < area.Bottom; ++y, to += width) {
      const ScreenPixel* now = rowNow(y);
      const ScreenPixel* was = rowShown(y);
      // Most rows hold only the two colours (and, seen through, what stays): a loop without
      // branches that the compiler vectorises codes them, and tells whether it could.
      if (recent1 != 0 && (!seeThrough || transparent >= 0)) {
        if (CodeTwoColorRow(now, was, to, width, recent0, recent1, index0, index1, clear,
                            seeThrough))
          continue;
      }
      for (std::int32_t x = 0; x < width; ++x) {
        const ScreenPixel pixel = now[x];
        if ((!seeThrough || pixel != was[x]) && Drawn(pixel)) {
          if (pixel == recent0) {
            to[x] = index0;
            continue;
          }
          if (pixel == recent1) {
            to[x] = index1;
            continue;
          }
          const std::int32_t index = colours.Find(pixel);
          if (index < 0) return false;
          recent1 = recent0;
          index1 = index0;
          recent0 = pixel;
          index0 = static_cast<std::uint8_t>(index);
          to[x] = index0;
          continue;
        }
        if (transparent < 0) return false;
        cleared |= !Drawn(pixel);
        to[x] = clear;
      }
    }
    return true;
  };
  const auto code = [&](const ColorIndex& colours, std::span<const ColorTriple> localTable,
                        std::int32_t entries, std::int32_t transparent, Unchanged unchanged,
                        Pending& frame) {
    bool cleared = false;
    if (!fill(colours, transparent, unchanged, indices_, cleared)) return false;
    if (localTable.empty() && cleared) transparent = LowestFree(indices_, transparent);
    image.LocalTable = ColorTableRecord{localTable, false};
    image.Indices = indices_;
    image.IndexBits = std::max(1, BitsForColorCount(entries));
    image.ColorLimit = entries;
    if (localTable.empty()) {
      // As on the road of indices: codes as wide as the frame's indices need.
      const std::uint8_t largest = Largest(indices_.data(), pixels);
      image.IndexBits = IndexBitsFor(largest);
      image.ColorLimit = largest + 1;
    }
    frame.Image = CodeImage(image, shorterThan);
    frame.Transparent = cleared;
    frame.TransparentIndex = static_cast<std::uint8_t>(std::max(transparent, 0));
    return true;
  };
  // A table of the frame's own for the pixels it draws (all, or only the changed ones), with a
  // transparent entry when a pixel is left transparent; false when they have more colours than
  // a table holds.
  const auto ownTable = [&](bool changedOnly) {
    ColorIndex& colours = *frameIndex_;
    colours.Clear();
    table_.clear();
    bool transparent = changedOnly;
    ScreenPixel last = 0;  // shows nothing, so never a colour of the table
    for (std::int32_t y = area.Top; y < area.Bottom; ++y) {
      const ScreenPixel* now = rowNow(y);
      const ScreenPixel* was = rowShown(y);
      for (std::int32_t x = 0; x < areaWidth; ++x) {
        if (now[x] == last) continue;
        if (!Drawn(now[x])) {
          transparent = true;
          continue;
        }
        if (changedOnly && now[x] == was[x]) continue;
        last = now[x];
        const std::int32_t count = colours.Count();
        if (colours.FindOrAdd(now[x], 256) < 0) return -2;
        if (colours.Count() > count) table_.push_back(TripleOf(now[x]));
      }
    }
    if (!transparent) return -1;
    if (colours.Count() == 256) return -2;
    table_.push_back(ColorTriple{});
    return colours.Count();
  };
  const std::int32_t globalEntries = globalLimit_;

  // Every pixel drawn: through the global table when it serves, else a table of its own.
  Pending best;
  bool coded = false, opaqueGlobal = false;
  if (globalEntries > 0 &&
      code(*globalIndex_, {}, globalEntries, globalSpare_, Unchanged::Opaque, best)) {
    coded = opaqueGlobal = true;
  } else if (const std::int32_t transparent = ownTable(false); transparent != -2) {
    coded = code(*frameIndex_, table_, static_cast<std::int32_t>(table_.size()), transparent,
                 Unchanged::Opaque, best);
  }
  // The unchanged pixels left transparent, where that is the only way, or wanted and there is
  // something to leave: kept when shorter. A table of its own against the global one costs its
  // bytes and breaks the global colours' runs into three kinds of pixel; that is not tried.
  const bool seeThroughGlobal = globalEntries > 0 && globalSpare_ >= 0;
  const bool wanted = options_.Level != OptimizeLevel::Crop && !firstFrame;
  if (opaqueGlobal && seeThroughGlobal) {
    // As the screens of indices go, for the same bytes.
    bool cleared = false;
    if (wanted &&
        fill(*globalIndex_, globalSpare_, Unchanged::SeeThrough, alternatives_, cleared)) {
      std::int64_t opaqueChanges = 0, seeThroughChanges = 0, unchanged = 0;
      const auto step = static_cast<std::size_t>(SampledRowStep(areaHeight));
      for (std::size_t at = 0; at < pixels; at += step * static_cast<std::size_t>(areaWidth)) {
        opaqueChanges += Changes(indices_.data() + at, areaWidth);
        seeThroughChanges += Changes(alternatives_.data() + at, areaWidth);
        for (std::size_t x = at; x < at + static_cast<std::size_t>(areaWidth); ++x)
          unchanged += alternatives_[x] == globalSpare_ && indices_[x] != globalSpare_;
      }
      if (LeavingCanPay(opaqueChanges, seeThroughChanges, unchanged))
        TryLeavingUnchanged(image, best);
    }
  } else if ((wanted && !opaqueGlobal && AnyUnchanged(screen, shown, area)) || !coded) {
    Pending seeThrough;
    // A variant that would not be shorter is left as soon as that is known.
    if (coded) shorterThan = best.Image.size();
    bool made = seeThroughGlobal && code(*globalIndex_, {}, globalEntries, globalSpare_,
                                         Unchanged::SeeThrough, seeThrough);
    if (!made) {
      const std::int32_t transparent = ownTable(true);
      made =
          transparent >= 0 && code(*frameIndex_, table_, static_cast<std::int32_t>(table_.size()),
                                   transparent, Unchanged::SeeThrough, seeThrough);
    }
    if (made && !seeThrough.Image.empty() &&
        (!coded || seeThrough.Image.size() < best.Image.size())) {
      best = std::move(seeThrough);
      coded = true;
    }
  }
  if (!coded) RaiseGifError("Cannot optimise: a frame changes more than 256 colours at once");
  best.Present = true;
  best.Place = area;
  best.Delay = delay;
  return best;
}

template <typename Pixel>
bool GIFOptimizer::AnyUnchanged(std::span<const Pixel> screen, std::span<const Pixel> shown,
                                const Area& area) const {
  for (std::int32_t y = area.Top; y < area.Bottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width_;
    bool same = false;
    for (std::int32_t x = area.Left; x < area.Right; ++x) same |= screen[row + x] == shown[row + x];
    if (same) return true;
  }
  return false;
}

GIFOptimizer::Pending GIFOptimizer::NothingFrame(std::uint16_t delay) {
  // A screen of no pixels shows nothing whatever is drawn: one frame of a transparent pixel
  // carries the delays.
  static constexpr ColorTriple kTable[] = {ColorTriple{}};
  static constexpr std::uint8_t kPixel[] = {0};
  ImageRecord image;
  image.Place = ImagePlacement{0, 0, 1, 1, false, 0};
  image.LocalTable = ColorTableRecord{kTable, false};
  image.Indices = kPixel;
  image.IndexBits = 1;
  image.ColorLimit = 1;
  TMemoryStream coded;
  WriteImage(coded, image);
  Pending frame;
  frame.Present = true;
  frame.Place = Area{0, 0, 1, 1};
  frame.Delay = delay;
  frame.Transparent = true;
  frame.Image = coded.TakeBytes();
  return frame;
}

void GIFOptimizer::FlushPending() {
  if (!pending_.Present) return;
  GraphicControlRecord control;
  control.Disposal = pending_.Disposal;
  control.Delay = pending_.Delay;
  control.Transparent = pending_.Transparent;
  control.TransparentIndex = pending_.TransparentIndex;
  WriteGraphicControl(out_, control);
  out_.WriteBuffer(pending_.Image.data(), static_cast<std::int32_t>(pending_.Image.size()));
  written_ += kGraphicControlBytes + static_cast<std::int64_t>(pending_.Image.size());
  pending_ = Pending{};
  ++framesWritten_;
}

void GIFOptimizer::Finish() {
  FlushPending();
  WriteTrailer(out_);
  ++written_;
}

namespace {

std::uint16_t DelayOf(const FrameWalker& walker) {
  return walker.Frame().Control ? walker.Frame().Control->Delay : 0;
}
std::uint16_t DelayOf(const IndexedWalk& walker) { return walker.Delay(); }

// A screen's digest: four lanes of multiply and shift over the pixels, two at a time, so that
// comparing a walk with one made earlier needs no copy of its screens.
std::uint64_t Digest(std::span<const std::byte> screen) {
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15u;
  // Eight lanes, so that the multiplications of one do not wait on those of another.
  std::uint64_t lanes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto mix = [](std::uint64_t lane, std::uint64_t word) {
    lane = (lane ^ word) * kMix;
    return lane ^ (lane >> 29);
  };
  std::size_t at = 0;
  for (; at + 64 <= screen.size(); at += 64)
    for (int lane = 0; lane < 8; ++lane) {
      std::uint64_t word;
      std::memcpy(&word, screen.data() + at + 8 * lane, sizeof word);
      lanes[lane] = mix(lanes[lane], word);
    }
  for (; at < screen.size(); ++at)
    lanes[0] = mix(lanes[0], std::to_integer<std::uint64_t>(screen[at]));
  std::uint64_t digest = screen.size();
  for (const std::uint64_t lane : lanes) digest = mix(digest, lane);
  return digest;
}

// A walk as a viewer sees it: runs of one screen (by digest), their delays added, so that
// merged frames compare equal to the frames they were made of.
class ScreenRuns {
 public:
  template <typename Pixel>
  void Add(std::span<const Pixel> screen, std::uint16_t delay) {
    const std::uint64_t digest = Digest(std::as_bytes(screen));
    if (!runs_.empty() && runs_.back().Digest == digest)
      runs_.back().Delay += delay;
    else
      runs_.push_back(Run{digest, delay});
  }
  friend bool operator==(const ScreenRuns&, const ScreenRuns&) = default;

 private:
  struct Run {
    std::uint64_t Digest;
    std::int64_t Delay;
    friend bool operator==(const Run&, const Run&) = default;
  };
  std::vector<Run> runs_;
};

// What a first pass over a file tells, from the frames' indices alone (no screen is
// composited).
struct FirstLook {
  // The colours the frames draw, in the order they are met: a colour drawn and later covered
  // counts too. Empty when they are more than a table holds.
  std::vector<ColorTriple> Colors;
  // Whether IndexedWalk can walk the file in places of Colours: the first image covers the
  // screen and leaves no pixel transparent, and no frame is disposed of.
  bool ByIndices = false;
  // The loop count that holds for the file: the last loop block's, wherever it stands.
  std::optional<std::uint16_t> LoopCount;
};

// nullopt when a frame's data is damaged.
std::optional<FirstLook> LookAt(TStream& stream) {
  FrameSequence frames(stream);
  const LogicalScreenRecord& screen = frames.Screen();
  LZWDecoder decoder;
  std::vector<std::uint8_t> indices;
  FirstLook look;
  look.ByIndices = screen.Width > 0 && screen.Height > 0;
  bool first = true;
  ColorIndex seen;
  seen.Clear();
  bool fits = true;
  // Per colour of look.Colors: the fewest colours a frame drawing it draws.
  std::vector<std::int32_t> fewest;
  while (frames.Next()) {
    const GraphicControlRecord* control = frames.Control();
    const std::int32_t transparent =
        control != nullptr && control->Transparent ? control->TransparentIndex : -1;
    if (frames.ReadIndices(decoder, indices, screen.BackgroundIndex) != LZWStatus::Complete)
      return std::nullopt;
    const std::span<const ColorTriple> table = frames.Table();
    std::array<bool, 256> used{};
    MarkUsed(indices, used);
    if (TakesBack(DisposalOf(control))) look.ByIndices = false;
    if (first) {
      look.ByIndices = look.ByIndices &&
                       CoversScreen(frames.Image().Place, nullptr, screen.Width, screen.Height) &&
                       (transparent < 0 || !used[static_cast<std::size_t>(transparent)]);
      first = false;
    }
    if (transparent >= 0) used[static_cast<std::size_t>(transparent)] = false;
    const auto drawn = static_cast<std::int32_t>(std::count(used.begin(), used.end(), true));
    for (std::size_t i = 0; i < used.size() && fits; ++i) {
      if (!used[i]) continue;
      // An index the table lacks shows black.
      const ColorTriple colour = i < table.size() ? table[i] : ColorTriple{};
      const std::int32_t count = seen.Count();
      const std::int32_t place = seen.FindOrAdd(OpaquePixel(colour), 256);
      if (place < 0) {
        fits = false;
        continue;
      }
      if (seen.Count() > count) {
        look.Colors.push_back(colour);
        fewest.push_back(256);
      }
      auto& least = fewest[static_cast<std::size_t>(place)];
      least = std::min(least, drawn);
    }
  }
  look.LoopCount = frames.LoopCount();
  if (!fits) look.Colors.clear();
  // The colours of frames of few colours come first, so that those frames' indices, and so
  // their codes, stay narrow where the table is wide (a frame of many colours needs wide
  // codes wherever they stand).
  std::vector<std::size_t> order(look.Colors.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return fewest[a] < fewest[b]; });
  std::vector<ColorTriple> ordered;
  ordered.reserve(order.size());
  for (const std::size_t i : order) ordered.push_back(look.Colors[i]);
  look.Colors = std::move(ordered);
  look.ByIndices = look.ByIndices && !first && !look.Colors.empty();
  return look;
}

}  // namespace

OptimizeOutcome OptimizeGifFile(const std::string& path, OptimizeLevel level) {
  OptimizeOutcome outcome;
  TFileStream original(path, TFileStream::Mode::OpenRead);
  outcome.BytesBefore = original.Size();

  // First the colours the frames draw, to see whether one global table serves them all, and
  // whether every frame is whole: a damaged file is left as it is.
  GIFOptimizer::Options options;
  options.Level = level;
  const std::optional<FirstLook> look = LookAt(original);
  if (!look) {
    outcome.Kept = "a frame's data is damaged";
    outcome.Fault = true;
    return outcome;
  }
  options.GlobalColors = look->Colors;
  // Files whose screens are places in those colours (as ours are) are walked so, both ways:
  // the same screens at a byte a pixel.
  const bool byIndices = look->ByIndices;

  // Then the optimised file, noting what the original shows as it goes.
  TAtomicFileStream optimised(path);
  ScreenRuns shows;
  std::optional<std::uint16_t> loop;
  try {
    original.SetPosition(0);
    std::optional<GIFOptimizer> optimizer;
    // The last loop block counts wherever it stands; the new file carries it before its first
    // image, where every player reads it.
    const auto walk = [&](auto& walker, auto add) {
      while (walker.Next()) {
        if (!optimizer) {
          options.LoopCount = look->LoopCount;
          optimizer.emplace(optimised, walker.Screen().Width, walker.Screen().Height,
                            std::move(options));
        }
        add(walker);
        shows.Add(walker.Pixels(), DelayOf(walker));
      }
      if (!optimizer) {
        outcome.Kept = "no frame to optimise";
        return false;
      }
      loop = walker.LoopCount();
      return true;
    };
    if (byIndices) {
      IndexedWalk walker(original, look->Colors);
      if (!walk(walker, [&](IndexedWalk& w) {
            GIFOptimizer::Step step = optimizer->PrepareIndexed(w.Pixels(), w.Delay());
            optimizer->ApplyIndexed(step, w.Pixels());
          }))
        return outcome;
    } else {
      FrameWalker walker(original);
      if (!walk(walker, [&](FrameWalker& w) { optimizer->AddScreen(w.Pixels(), DelayOf(w)); }))
        return outcome;
    }
    optimizer->Finish();
  } catch (const GIFException& e) {
    outcome.Kept = e.what();
    return outcome;
  }
  outcome.BytesAfter = optimised.Position();
  if (outcome.BytesAfter >= outcome.BytesBefore) {
    outcome.Kept = "no smaller";
    return outcome;
  }

  // The new file, read back, must show the same screens for the same times and loop alike.
  optimised.SetPosition(0);
  ScreenRuns checked;
  std::optional<std::uint16_t> checkedLoop;
  const auto check = [&](auto& walker) {
    while (walker.Next()) checked.Add(walker.Pixels(), DelayOf(walker));
    checkedLoop = walker.LoopCount();
  };
  bool same = false;
  try {
    if (byIndices) {
      IndexedWalk walker(optimised, look->Colors);
      check(walker);
    } else {
      FrameWalker walker(optimised);
      check(walker);
    }
    same = checked == shows && checkedLoop == loop;
  } catch (const GIFException&) {
    same = false;
  }
  if (!same) {
    outcome.Kept = "the optimised file would not show the same";
    outcome.Fault = true;
    return outcome;
  }
  optimised.Commit();
  outcome.Replaced = true;
  return outcome;
}

}  // namespace leafloom

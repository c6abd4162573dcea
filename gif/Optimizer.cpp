#include "gif/Optimizer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gif/FrameWalker.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

namespace leafloom {

namespace {

constexpr std::uint8_t kRestoreBackground = 2;
constexpr ScreenPixel kColourBits = 0x00FFFFFF;

bool Shows(ScreenPixel pixel) { return (pixel >> 24) != 0; }

ColorTriple TripleOf(ScreenPixel pixel) {
  return ColorTriple{static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8),
                     static_cast<std::uint8_t>(pixel >> 16)};
}

}  // namespace

// Colours to table indices for one table of at most 256 entries: open addressing over the
// colour's bits, so a page of runs costs a probe or two per pixel and no allocation.
class ColourIndex {
 public:
  void Clear() {
    slots_.fill(kFree);
    count_ = 0;
  }
  std::int32_t Count() const { return count_; }
  /// The colour's index, -1 when it has none.
  std::int32_t Find(ScreenPixel colour) const {
    const std::uint32_t key = colour & kColourBits;
    for (std::uint32_t at = Hash(key);; at = (at + 1) & kMask) {
      if (slots_[at] == kFree) return -1;
      if ((slots_[at] & kColourBits) == key) return static_cast<std::int32_t>(slots_[at] >> 24);
    }
  }
  /// The colour's index, added when new; -1 when the table is full (limit entries).
  std::int32_t FindOrAdd(ScreenPixel colour, std::int32_t limit) {
    const std::uint32_t key = colour & kColourBits;
    for (std::uint32_t at = Hash(key);; at = (at + 1) & kMask) {
      if (slots_[at] == kFree) {
        if (count_ >= limit) return -1;
        slots_[at] = key | (static_cast<std::uint32_t>(count_) << 24);
        return count_++;
      }
      if ((slots_[at] & kColourBits) == key) return static_cast<std::int32_t>(slots_[at] >> 24);
    }
  }

 private:
  static constexpr std::uint32_t kSlots = 1024, kMask = kSlots - 1, kFree = 0xFFFFFFFFu;
  static std::uint32_t Hash(std::uint32_t key) { return (key * 2654435761u) >> 22; }
  std::array<std::uint32_t, kSlots> slots_{};
  std::int32_t count_ = 0;
};

GIFOptimizer::GIFOptimizer(TStream& out, std::uint16_t width, std::uint16_t height, Options options)
    : out_(out),
      width_(width),
      height_(height),
      options_(std::move(options)),
      shown_(static_cast<std::size_t>(width) * height, 0),
      globalIndex_(std::make_unique<ColourIndex>()),
      frameIndex_(std::make_unique<ColourIndex>()) {
  if (options_.GlobalColours.size() > 256) options_.GlobalColours.clear();
  globalIndex_->Clear();
  for (const ColorTriple& c : options_.GlobalColours)
    globalIndex_->FindOrAdd(
        ScreenPixel{c.Red} | (ScreenPixel{c.Green} << 8) | (ScreenPixel{c.Blue} << 16), 256);
  // A spare entry for transparency when the table's padding leaves room for one (a larger
  // table would cost every file its bytes); it is no colour's index, so a black among the
  // colours keeps its own.
  std::vector<ColorTriple> global = options_.GlobalColours;
  const auto size = static_cast<std::int32_t>(global.size());
  if (size > 0 && BitsForColorCount(size + 1) == BitsForColorCount(size)) {
    globalSpare_ = static_cast<std::int32_t>(global.size());
    global.push_back(ColorTriple{});
  }
  LogicalScreenRecord screen;
  screen.Width = width;
  screen.Height = height;
  screen.ColorDepth = 7;
  screen.IndexBitsWithoutTable = 1;
  screen.GlobalTable = ColorTableRecord{global, false};
  WriteLogicalScreen(out_, Version89a, screen);
  if (options_.LoopCount) {
    LoopRecord loop;
    loop.LoopCount = *options_.LoopCount;
    WriteLoop(out_, loop);
  }
  options_.GlobalColours = std::move(global);
}

GIFOptimizer::~GIFOptimizer() = default;

GIFOptimizer::Area GIFOptimizer::ClearedArea(std::span<const ScreenPixel> screen,
                                             const Area& within) const {
  Area cleared{width_, height_, 0, 0};
  for (std::int32_t y = within.Top; y < within.Bottom; ++y)
    for (std::int32_t x = within.Left; x < within.Right; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * width_ + x;
      if (Shows(screen[at]) || !Shows(shown_[at])) continue;
      cleared.Left = std::min(cleared.Left, x);
      cleared.Right = std::max(cleared.Right, x + 1);
      cleared.Top = std::min(cleared.Top, y);
      cleared.Bottom = std::max(cleared.Bottom, y + 1);
    }
  if (cleared.Right <= cleared.Left) return Area{};
  return cleared;
}

GIFOptimizer::Area GIFOptimizer::ChangedArea(std::span<const ScreenPixel> screen) const {
  Area area{width_, height_, 0, 0};
  for (std::int32_t y = 0; y < height_; ++y) {
    const ScreenPixel* now = screen.data() + static_cast<std::ptrdiff_t>(y) * width_;
    const ScreenPixel* was = shown_.data() + static_cast<std::ptrdiff_t>(y) * width_;
    if (std::memcmp(now, was, static_cast<std::size_t>(width_) * sizeof(ScreenPixel)) == 0)
      continue;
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

void GIFOptimizer::AddScreen(std::span<const ScreenPixel> screen, std::uint16_t delay) {
  if (screen.size() != shown_.size()) RaiseGifError("Internal error: a screen of the wrong size");
  if (first_) {
    first_ = false;
    // The first frame is whole, so that a viewer that shows only it shows the whole page.
    CodeFrame(screen, Area{0, 0, width_, height_}, delay);
    return;
  }
  Area area = ChangedArea(screen);
  // What must show nothing again can only be taken back by disposing of the frame that drew
  // it: the frame before, when it covers all of that, is restored to the empty screen after it
  // shows, and this frame draws what of its area still shows.
  bool disposed = false;
  if (!area.Empty()) {
    const Area cleared = ClearedArea(screen, area);
    if (!cleared.Empty()) {
      if (!pending_.Present || !pending_.Place.Holds(cleared))
        RaiseGifError("Cannot optimise: a frame clears what an earlier one drew");
      pending_.Disposal = kRestoreBackground;
      for (std::int32_t y = pending_.Place.Top; y < pending_.Place.Bottom && y < height_; ++y)
        std::fill(shown_.begin() + static_cast<std::ptrdiff_t>(y) * width_ + pending_.Place.Left,
                  shown_.begin() + static_cast<std::ptrdiff_t>(y) * width_ +
                      std::min(pending_.Place.Right, width_),
                  0u);
      area = ChangedArea(screen);
      disposed = true;
    }
  }
  if (area.Empty() && disposed) area = Area{0, 0, 1, 1};  // the disposal needs a frame after it
  if (area.Empty()) {
    if (pending_.Present && pending_.Delay + delay <= 0xFFFF) {
      pending_.Delay = static_cast<std::uint16_t>(pending_.Delay + delay);
      return;
    }
    // A delay too long for one frame: a frame of one unchanged pixel carries the rest.
    area = Area{0, 0, 1, 1};
  }
  CodeFrame(screen, area, delay);
}

void GIFOptimizer::CodeFrame(std::span<const ScreenPixel> screen, const Area& area,
                             std::uint16_t delay) {
  const std::int32_t areaWidth = area.Right - area.Left, areaHeight = area.Bottom - area.Top;
  const auto pixels = static_cast<std::size_t>(areaWidth) * static_cast<std::size_t>(areaHeight);
  // What a pixel of the area shows now and showed before; outside the screen, nothing.
  const auto at = [this](std::span<const ScreenPixel> from, std::int32_t x, std::int32_t y) {
    return x < width_ && y < height_ ? from[static_cast<std::size_t>(y) * width_ + x] : 0u;
  };
  const std::span<const ScreenPixel> shown(shown_);
  const bool firstFrame = framesWritten_ == 0 && !pending_.Present;

  // Whether any pixel must show nothing: only where nothing showed before, for a GIF cannot
  // take back what it drew without disposing of a whole frame.
  bool showsNothing = false;
  bool globalHoldsAll = !options_.GlobalColours.empty();
  for (std::int32_t y = area.Top; y < area.Bottom; ++y)
    for (std::int32_t x = area.Left; x < area.Right; ++x) {
      const ScreenPixel now = at(screen, x, y);
      if (Shows(now)) {
        if (globalHoldsAll && globalIndex_->Find(now) < 0) globalHoldsAll = false;
        continue;
      }
      if (now != at(shown, x, y) && Shows(at(shown, x, y)))
        RaiseGifError("Cannot optimise: a frame clears what an earlier one drew");
      showsNothing = true;
    }

  ImageRecord image;
  image.Place = ImagePlacement{static_cast<std::uint16_t>(area.Left),
                               static_cast<std::uint16_t>(area.Top),
                               static_cast<std::uint16_t>(areaWidth),
                               static_cast<std::uint16_t>(areaHeight),
                               false,
                               0};
  // Codes the area with a table: every pixel drawn, or (seeThrough) the unchanged ones left
  // transparent; the bytes are the descriptor, the local table and the image data.
  const auto code = [&](const ColourIndex& colours, std::span<const ColorTriple> localTable,
                        std::int32_t entries, std::int32_t transparent, bool seeThrough,
                        Pending& frame) {
    indices_.resize(pixels);
    std::uint8_t* to = indices_.data();
    for (std::int32_t y = area.Top; y < area.Bottom; ++y)
      for (std::int32_t x = area.Left; x < area.Right; ++x) {
        const ScreenPixel now = at(screen, x, y);
        const bool clear = !Shows(now) || (seeThrough && now == at(shown, x, y));
        *to++ = static_cast<std::uint8_t>(clear ? transparent : colours.Find(now));
      }
    image.LocalTable = ColorTableRecord{localTable, false};
    image.Indices = indices_;
    image.IndexBits = std::max(1, BitsForColorCount(entries));
    image.ColorLimit = entries;
    TMemoryStream coded;
    WriteImage(coded, image);
    frame.Image = coded.TakeBytes();
    frame.Transparent = seeThrough || showsNothing;
    frame.TransparentIndex = static_cast<std::uint8_t>(std::max(transparent, 0));
  };
  // A table of the frame's own for the pixels it draws, with a transparent entry when one is
  // wanted; false when they have more colours than a table holds.
  const auto ownTable = [&](bool changedOnly, bool withTransparent) {
    ColourIndex& colours = *frameIndex_;
    colours.Clear();
    const std::int32_t limit = withTransparent ? 255 : 256;
    for (std::int32_t y = area.Top; y < area.Bottom; ++y)
      for (std::int32_t x = area.Left; x < area.Right; ++x) {
        const ScreenPixel now = at(screen, x, y);
        if (!Shows(now) || (changedOnly && now == at(shown, x, y))) continue;
        if (colours.FindOrAdd(now, limit) < 0) return false;
      }
    table_.assign(static_cast<std::size_t>(colours.Count()), ColorTriple{});
    for (std::int32_t y = area.Top; y < area.Bottom; ++y)
      for (std::int32_t x = area.Left; x < area.Right; ++x) {
        const ScreenPixel now = at(screen, x, y);
        const std::int32_t index = Shows(now) ? colours.Find(now) : -1;
        if (index >= 0) table_[static_cast<std::size_t>(index)] = TripleOf(now);
      }
    if (withTransparent) table_.push_back(ColorTriple{});
    return true;
  };
  const auto globalEntries = static_cast<std::int32_t>(options_.GlobalColours.size());

  // Every pixel drawn: through the global table when it serves, else a table of its own.
  Pending best;
  bool coded = false;
  if (globalHoldsAll && (!showsNothing || globalSpare_ >= 0)) {
    code(*globalIndex_, {}, globalEntries, globalSpare_, false, best);
    coded = true;
  } else if (ownTable(false, showsNothing)) {
    code(*frameIndex_, table_, static_cast<std::int32_t>(table_.size()),
         showsNothing ? frameIndex_->Count() : -1, false, best);
    coded = true;
  }
  // The unchanged pixels left transparent, where that is wanted or the only way; kept when
  // shorter, its own table counted.
  if ((options_.Level == OptimizeLevel::Full && !firstFrame) || !coded) {
    Pending seeThrough;
    bool made = false;
    if (globalHoldsAll && globalSpare_ >= 0) {
      code(*globalIndex_, {}, globalEntries, globalSpare_, true, seeThrough);
      made = true;
    } else if (ownTable(true, true)) {
      code(*frameIndex_, table_, static_cast<std::int32_t>(table_.size()), frameIndex_->Count(),
           true, seeThrough);
      made = true;
    }
    if (made && (!coded || seeThrough.Image.size() < best.Image.size())) {
      best = std::move(seeThrough);
      coded = true;
    }
  }
  if (!coded) RaiseGifError("Cannot optimise: a frame changes more than 256 colours at once");
  best.Present = true;
  best.Place = area;
  best.Delay = delay;

  FlushPending();
  pending_ = std::move(best);
  for (std::int32_t y = area.Top; y < std::min(area.Bottom, height_); ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width_;
    const std::int32_t right = std::min(area.Right, width_);
    if (right > area.Left)
      std::copy(screen.begin() + static_cast<std::ptrdiff_t>(row + area.Left),
                screen.begin() + static_cast<std::ptrdiff_t>(row + right),
                shown_.begin() + static_cast<std::ptrdiff_t>(row + area.Left));
  }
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
  pending_ = Pending{};
  ++framesWritten_;
}

void GIFOptimizer::Finish() {
  FlushPending();
  WriteTrailer(out_);
}

namespace {

std::uint16_t DelayOf(const WalkedFrame& frame) { return frame.Control ? frame.Control->Delay : 0; }

// A walk read as a viewer sees it: runs of one screen, their delays added, so that merged
// frames compare equal to the frames they were made of.
class ScreenRuns {
 public:
  explicit ScreenRuns(FrameWalker& walker) : walker_(walker) {}
  bool Next() {
    if (!held_) {
      if (!walker_.Next()) return false;
      Take(next_, nextDelay_);
    }
    screen_.swap(next_);
    delay_ = nextDelay_;
    held_ = false;
    while (walker_.Next()) {
      const std::span<const ScreenPixel> now = walker_.Pixels();
      if (std::equal(now.begin(), now.end(), screen_.begin(), screen_.end())) {
        delay_ += DelayOf(walker_.Frame());
        continue;
      }
      Take(next_, nextDelay_);
      held_ = true;
      break;
    }
    return true;
  }
  const std::vector<ScreenPixel>& Screen() const { return screen_; }
  std::int64_t Delay() const { return delay_; }

 private:
  void Take(std::vector<ScreenPixel>& into, std::int64_t& delay) {
    into.assign(walker_.Pixels().begin(), walker_.Pixels().end());
    delay = DelayOf(walker_.Frame());
  }
  FrameWalker& walker_;
  std::vector<ScreenPixel> screen_, next_;
  std::int64_t delay_ = 0, nextDelay_ = 0;
  bool held_ = false;
};

// Whether the two streams show the same screens for the same times and loop alike.
bool ShowSame(TStream& original, TStream& optimised) {
  original.SetPosition(0);
  optimised.SetPosition(0);
  FrameWalker a(original), b(optimised);
  if (a.Screen().Width != b.Screen().Width || a.Screen().Height != b.Screen().Height) return false;
  ScreenRuns runsA(a), runsB(b);
  for (;;) {
    const bool moreA = runsA.Next(), moreB = runsB.Next();
    if (moreA != moreB) return false;
    if (!moreA) break;
    if (runsA.Screen() != runsB.Screen() || runsA.Delay() != runsB.Delay()) return false;
  }
  return a.LoopCount() == b.LoopCount();
}

}  // namespace

OptimizeOutcome OptimizeGifFile(const std::string& path, OptimizeLevel level) {
  OptimizeOutcome outcome;
  TFileStream original(path, TFileStream::Mode::OpenRead);
  outcome.BytesBefore = original.Size();

  // First the colours every screen uses, to see whether one global table serves them all, and
  // whether every frame is whole: a damaged file is left as it is.
  GIFOptimizer::Options options;
  options.Level = level;
  std::uint16_t width = 0, height = 0;
  {
    FrameWalker walker(original);
    width = walker.Screen().Width;
    height = walker.Screen().Height;
    ColourIndex seen;
    seen.Clear();
    bool fits = true;
    while (walker.Next()) {
      if (walker.Frame().Status != LZWStatus::Complete) {
        outcome.Kept = "a frame's data is damaged";
        return outcome;
      }
      ScreenPixel last = 0xFFFFFFFFu;
      for (const ScreenPixel pixel : walker.Pixels()) {
        if (!fits || pixel == last || !Shows(pixel)) continue;
        last = pixel;
        if (seen.FindOrAdd(pixel, 255) < 0) fits = false;
      }
    }
    options.LoopCount = walker.LoopCount();
    if (fits) {
      options.GlobalColours.resize(static_cast<std::size_t>(seen.Count()));
      // The indices follow the order colours were met in.
      original.SetPosition(0);
      FrameWalker again(original);
      std::int32_t filled = 0;
      while (filled < seen.Count() && again.Next())
        for (const ScreenPixel pixel : again.Pixels()) {
          if (!Shows(pixel)) continue;
          const std::int32_t index = seen.Find(pixel);
          ColorTriple& entry = options.GlobalColours[static_cast<std::size_t>(index)];
          if (entry == ColorTriple{} && TripleOf(pixel) != ColorTriple{}) ++filled;
          entry = TripleOf(pixel);
        }
    }
  }

  TAtomicFileStream optimised(path);
  try {
    original.SetPosition(0);
    FrameWalker walker(original);
    GIFOptimizer optimizer(optimised, width, height, std::move(options));
    while (walker.Next()) optimizer.AddScreen(walker.Pixels(), DelayOf(walker.Frame()));
    optimizer.Finish();
  } catch (const GIFException& e) {
    outcome.Kept = e.what();
    return outcome;
  }
  outcome.BytesAfter = optimised.Position();
  if (outcome.BytesAfter >= outcome.BytesBefore) {
    outcome.Kept = "no smaller";
    return outcome;
  }
  if (!ShowSame(original, optimised)) {
    outcome.Kept = "the optimised file would not show the same";
    return outcome;
  }
  optimised.Commit();
  outcome.Replaced = true;
  return outcome;
}

}  // namespace leafloom

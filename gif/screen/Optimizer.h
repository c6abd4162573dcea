#pragma once
// The same screens in fewer bytes. The optimiser is given the screens an animation shows, one
// after another, and writes a GIF whose frames draw only what changed: each frame cropped to the
// rectangle that differs from the screen before it, its table cut to the colours it uses (one
// global table where every frame's colours fit in it), and, at the full level, the pixels that
// stay as they were made transparent where that codes shorter. Screens that repeat are merged,
// their delays added. Whatever it writes shows exactly the screens it was given.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gif/screen/OptimizeLevel.h"
#include "gif/screen/ScreenCompositor.h"
#include "gif/stream/LZWChildTable.h"
#include "gif/stream/Records.h"

namespace leafloom {

class TStream;
class ColorIndex;

class GIFOptimizer {
 public:
  struct Options {
    OptimizeLevel Level = OptimizeLevel::Full;
    /// The loop block's count; none writes no loop block.
    std::optional<std::uint16_t> LoopCount;
    /// Colours every screen is drawn with, at most 256; when given (and every screen keeps to
    /// them), the file has this one global table and no local ones. Empty: a table per frame.
    /// A colour given twice is kept at its first place only; PrepareIndexed's indices are places
    /// in the list so shortened.
    std::vector<ColorTriple> GlobalColors;
    /// Room in that table for colours met after it is written: it is written at 256 entries,
    /// and AddGlobalColor gives the free ones to colours as they come, so that screens whose
    /// colours drift (each page with a palette of its own) still share it. The head then
    /// changes after it is written: Head() gives it as it must read in the finished file.
    bool RoomForLaterColors = false;
  };

  /// Writes the head at once. The stream is borrowed.
  GIFOptimizer(TStream& out, std::uint16_t width, std::uint16_t height, Options options);
  ~GIFOptimizer();
  GIFOptimizer(const GIFOptimizer&) = delete;
  GIFOptimizer& operator=(const GIFOptimizer&) = delete;

  /// The screen as it must show next (width x height pixels, row after row; alpha 0 shows
  /// nothing), for delay hundredths of a second. Raises GIFException "Cannot optimise: ..." for
  /// what a GIF cannot show without redrawing (a screen that shows nothing where the one before
  /// showed something) and for a change of more than 256 colours at once.
  void AddScreen(std::span<const ScreenPixel> screen, std::uint16_t delay);
  /// Writes the last frame and the trailer.
  void Finish();

 private:
  struct Area {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Right <= Left; }
    bool Holds(const Area& other) const {
      return other.Left >= Left && other.Right <= Right && other.Top >= Top &&
             other.Bottom <= Bottom;
    }
  };
  struct Pending {
    bool Present = false;
    Area Place;
    std::uint16_t Delay = 0;
    std::uint8_t Disposal = 1;
    bool Transparent = false;
    std::uint8_t TransparentIndex = 0;
    std::vector<std::uint8_t> Image;  // descriptor, local table and image data, coded
  };

 public:
  /// What adding a screen does, worked out (and its frame coded) without doing it, so that the
  /// size of the file with it can be known before it is added.
  class Step {
    friend class GIFOptimizer;
    bool Merge = false;  // only adds the delay to the frame before
    std::uint16_t Delay = 0;
    // The screen once the frame before is disposed of, when it must be; else empty.
    std::vector<ScreenPixel> Disposed;
    Pending Frame;
  };
  /// AddScreen in two halves: Prepare raises what AddScreen raises; Apply takes the step of the
  /// last Prepare with the same screen, nothing having been added in between.
  Step Prepare(std::span<const ScreenPixel> screen, std::uint16_t delay);
  void Apply(Step& step, std::span<const ScreenPixel> screen);
  /// The same for a screen given as indices into the global colours, every pixel showing its
  /// entry's colour: the frames and bytes are those of the screen of those colours, without a
  /// lookup per pixel. Only while every screen so far came so (IndexedRoad()).
  Step PrepareIndexed(std::span<const std::uint8_t> screen, std::uint16_t delay);
  void ApplyIndexed(Step& step, std::span<const std::uint8_t> screen);
  /// Whether PrepareIndexed may be used: a global table was given, and no screen of colours has
  /// been added since the first.
  bool IndexedRoad() const { return road_ != Road::Colors; }
  /// The global colours' index of a colour, -1 for none.
  std::int32_t GlobalIndexOf(ColorTriple colour) const;
  /// The colour's global index, given a free entry when it has none and the table was begun
  /// with room for later colours; -1 when it has none and no entry is free.
  std::int32_t AddGlobalColor(ColorTriple colour);
  /// The head (screen, global table, loop block) as the finished file must begin: what was
  /// written at first, with the global colours added since.
  std::vector<std::uint8_t> Head() const;

  /// The size the file would have, finished, with the step applied.
  std::int64_t SizeWith(const Step& step) const;

  /// The loop count the file was begun with.
  std::optional<std::uint16_t> Loop() const { return options_.LoopCount; }
  /// Frames written so far (merged screens count once).
  std::int64_t FramesWritten() const { return framesWritten_; }
  /// Frames so far, with the one still held back for what follows.
  std::int64_t Frames() const { return framesWritten_ + (pending_.Present ? 1 : 0); }

 private:
  // `shown` is the screen the frames so far leave.
  template <typename Pixel>
  Area ChangedArea(std::span<const Pixel> screen, std::span<const Pixel> shown) const;
  /// Whether a pixel of the area shows as it did.
  template <typename Pixel>
  bool AnyUnchanged(std::span<const Pixel> screen, std::span<const Pixel> shown,
                    const Area& area) const;
  /// Where the screen shows nothing but the frames so far show something.
  Area ClearedArea(std::span<const ScreenPixel> screen, std::span<const ScreenPixel> shown,
                   const Area& within) const;
  /// Codes the area as a frame.
  Pending CodeFrame(std::span<const ScreenPixel> screen, std::span<const ScreenPixel> shown,
                    const Area& area, std::uint16_t delay);
  /// CodeFrame for a screen of global indices, the frames so far having left shownIndices_.
  Pending CodeIndexedFrame(std::span<const std::uint8_t> screen, const Area& area,
                           std::uint16_t delay);
  /// The frame's image record coded (and, at the max level, coded again looking ahead: the
  /// shorter kept); empty when it would take shorterThan bytes or more.
  static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);
  std::vector<std::uint8_t> CodeImage(const ImageRecord& image, std::size_t shorterThan = kNoLimit);
  /// With the area's indices in indices_ (every pixel drawn, coded as best) and in
  /// alternatives_ (the unchanged ones transparent): codes the frame with all unchanged pixels
  /// transparent, and with each as its colour or transparent where that continues the codes'
  /// strings; best takes a shorter coding. Called only where the unchanged pixels make the
  /// frame simpler (fewer changes from pixel to pixel): unchanged paper around changed paper
  /// never does, and such frames, the most of a book, cost one coding.
  void TryLeavingUnchanged(ImageRecord& image, Pending& best);
  /// The lowest index the pixels of `indices` other than the spare (the transparent ones)
  /// leave free, which may keep the codes narrower than the spare: the transparent pixels
  /// take it. The spare where none below it is free.
  std::int32_t LowestFree(std::vector<std::uint8_t>& indices, std::int32_t spare) const;
  /// Takes the screen the frames so far leave from indices to colours, for good.
  void LeaveIndexedRoad();
  /// Whether a screen that repeats the one before can add its delay to the pending frame.
  bool Merges(std::uint16_t delay) const;
  /// The step of a screen of no pixels: its delay merged, or a frame of nothing.
  Step& StepOfNoPixels(Step& step) const;
  /// For a screen that changes nothing: whether the step merges its delay; where it cannot,
  /// the area becomes the one pixel whose frame carries the delay.
  bool MergesUnchanged(Step& step, Area& area) const;
  /// Copies the area of the screen into the shown screen.
  template <typename Pixel>
  void CopyArea(std::span<const Pixel> screen, std::vector<Pixel>& shown, const Area& area) const;
  static Pending NothingFrame(std::uint16_t delay);
  void FlushPending();
  void WriteHead(TStream& to) const;

  TStream& out_;
  std::int32_t width_;
  std::int32_t height_;
  Options options_;
  // The screen as the frames written so far leave it: in colours, or, on the indexed road
  // (where every screen so far came as global indices), in global indices.
  enum class Road { Open, Indexed, Colors };
  Road road_ = Road::Open;
  std::vector<ScreenPixel> shown_;
  std::vector<std::uint8_t> shownIndices_;
  std::int64_t framesWritten_ = 0;
  std::int64_t written_ = 0;  // bytes
  bool first_ = true;
  Pending pending_;
  // The global table's colours, and its spare entry for transparency (-1: none).
  std::unique_ptr<ColorIndex> globalIndex_;
  std::int32_t globalSpare_ = -1;
  // The indices a frame coded with the global table may hold: its entries and the spare.
  std::int32_t globalLimit_ = 0;
  std::int32_t globalColorCount_ = 0;  // without the spare
  // Whether entries past globalColorCount_, up to the spare, are free for later colours.
  bool roomForLater_ = false;
  // Per frame, reused.
  std::unique_ptr<ColorIndex> frameIndex_;
  std::vector<std::uint8_t> indices_;
  std::vector<std::uint8_t> alternatives_;  // the area with its unchanged pixels transparent
  std::vector<ColorTriple> table_;
  LZWChildTable coderTable_;  // for the look-ahead and choice coders
};

/// What optimising one file did.
struct OptimizeOutcome {
  std::int64_t BytesBefore = 0;
  std::int64_t BytesAfter = 0;  ///< the optimised size, also when the original was kept
  bool Replaced = false;
  /// Why the original was kept, when it was.
  std::string Kept;
  /// Kept for a fault: a frame of the original is damaged, or the new file would not have
  /// shown the same (and so was dropped).
  bool Fault = false;
};

/// Optimises a GIF file in place: the new file takes the old one's name only after it has been
/// read back and every screen, delay and the loop count compared equal to the original's; a
/// file it cannot make smaller, or cannot show the same, stays untouched. Raises what reading
/// the original raises (a file that cannot be opened or read whole).
OptimizeOutcome OptimizeGifFile(const std::string& path, OptimizeLevel level);

}  // namespace leafloom

#pragma once
// A GIF book as a reader pages through it: one page (composited frame) at a time through the
// frame walker, both ways and by jumps. Memory stays bounded whatever the book: a small index of
// where each frame's blocks start and, for files whose frames build on the screens before them,
// a few screen snapshots to replay from when paging back. The page count comes from a pass over
// the frames that decodes no image data and runs a chunk at a time, so that a book opens at once
// whatever its length. The window and the browser page show a book through this; it knows no
// timers or pictures of theirs.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gif/screen/FrameWalker.h"
#include "gif/screen/Screen.h"

namespace leafloom {

class FrameSequence;
class TStream;

/// Opens the book's bytes from the start, as often as a walk starts again.
using BookSource = std::function<std::unique_ptr<TStream>()>;

/// A book held in memory (the clipboard's, a browser's file), kept by the source.
BookSource BookOfBytes(std::vector<std::uint8_t> bytes);
/// A book read from a file whenever a walk starts.
BookSource BookOfFile(std::string path);

class BookPages {
 public:
  /// Reads the head and shows page 0. Raises the reader's errors, and "The GIF holds no image".
  explicit BookPages(BookSource source);
  ~BookPages();
  BookPages(const BookPages&) = delete;
  BookPages& operator=(const BookPages&) = delete;

  std::uint16_t Width() const { return walker_->Screen().Width; }
  std::uint16_t Height() const { return walker_->Screen().Height; }
  /// The page shown, from 0.
  std::int64_t Page() const { return page_; }
  /// The screen as the page shows it: width x height pixels, alpha 0 where nothing is drawn.
  std::span<const ScreenPixel> Pixels() const { return walker_->Pixels(); }
  /// The frame of the page shown: its delay, disposal and place.
  const WalkedFrame& Frame() const { return walker_->Frame(); }
  /// The last loop block's count read so far (by the count or the walk); none: play once.
  std::optional<std::uint16_t> LoopCount() const { return loopCount_; }

  /// Pages counted so far (at least the pages walked); the count once CountKnown().
  std::int64_t PagesCounted() const;
  bool CountKnown() const { return countDone_; }
  /// Why the count ended before a trailer: the reader's error where a frame could not be read
  /// (the pages before it stand), else --info's warning ("missing trailer", a stray byte);
  /// empty while counting and for a stream that ends at its trailer.
  const std::string& CountFault() const { return countFault_; }
  /// Counts up to `frames` more frames; true while more remain. A frame the count cannot read
  /// ends it there: the walker raises the same when it gets there.
  bool CountMore(std::int64_t frames);

  /// Shows the page; false (the page shown unchanged) where there is no such page. Raises what
  /// the walker raises for a damaged file.
  bool GoTo(std::int64_t page);

  /// Snapshots held now (for the tests of bounded memory).
  std::size_t Snapshots() const { return snapshots_.size(); }

 private:
  struct FrameEntry {
    std::int64_t Offset = 0;  // where the frame's first block starts
    // The frame covers the whole screen and draws every pixel: it shows the same whatever came
    // before it, so a walk may start at it.
    bool Whole = false;
  };

  /// Starts a walker at frame `start`, from the screen it is drawn on: none (start 0 or a whole
  /// frame) or the snapshot of the screen frame start - 1 left.
  void StartAt(std::int64_t start);
  /// One frame further; false at the end of the stream.
  bool Step();
  void KeepSnapshot();

  BookSource source_;
  std::vector<std::uint8_t> head_;  // signature, screen and global table, replayed in front
  // The walker of the page shown and the stream it reads.
  std::unique_ptr<TStream> walkerStream_;
  std::unique_ptr<FrameWalker> walker_;
  std::int64_t walkerStart_ = 0;    // the real frame its first real frame is
  std::int64_t walkerPrelude_ = 0;  // frames it draws first to rebuild a snapshot
  bool walkerEnded_ = false;
  std::int64_t page_ = 0;
  std::optional<std::uint16_t> loopCount_;

  // The count: a sequence of its own over the source, ahead of or behind the walker.
  std::unique_ptr<TStream> countStream_;
  std::unique_ptr<FrameSequence> count_;
  std::vector<FrameEntry> frames_;
  bool countDone_ = false;
  std::string countFault_;
  std::int64_t walkedEnd_ = -1;  // the walker found the stream's end after this many frames

  // Screens as they stand after a frame and its disposal, keyed by the frame.
  std::map<std::int64_t, std::vector<ScreenPixel>> snapshots_;
  std::int64_t snapshotEvery_ = 64;
};

}  // namespace leafloom

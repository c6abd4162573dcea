#pragma once
// A GIF book as the window reads it: one page (composited frame) at a time through the frame
// walker, paging both ways, playing at the file's own delays and loop count. Memory stays
// bounded whatever the book: a small index of where each frame's records start, and, for files
// whose frames build on the screens before them, a few screen snapshots to replay from when
// paging back. The page count comes from a record scan that reads no image data and runs in
// chunks on the event loop, so that a book opens at once whatever its length.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gif/ScreenCompositor.h"

class QImage;

namespace leafloom {

class FrameWalker;
class TStream;

class TBookView : public QObject {
  Q_OBJECT

 public:
  explicit TBookView(QObject* parent = nullptr);
  ~TBookView() override;

  /// Opens a GIF file and shows its first page; raises the reader's errors (the book open
  /// before stays open then).
  void OpenFile(const std::string& path);
  /// The same for a GIF held in memory (the clipboard's).
  void OpenBytes(std::vector<std::uint8_t> bytes);
  void Close();
  bool IsOpen() const { return walker_ != nullptr; }
  /// The file's path; empty for a book opened from bytes.
  const std::string& Path() const { return path_; }

  std::uint16_t Width() const;
  std::uint16_t Height() const;
  /// The page shown, from 0.
  std::int64_t Page() const { return page_; }
  /// Pages counted so far; the count once CountKnown().
  std::int64_t PagesCounted() const;
  bool CountKnown() const { return countDone_; }
  /// The screen as the page shows it: width x height pixels, alpha 0 where nothing is drawn.
  std::span<const ScreenPixel> Pixels() const;
  /// The page as an image (Format_RGBA8888, transparent where nothing is drawn).
  QImage PageImage() const;

  /// Paging; each returns false (and changes nothing) where there is no such page.
  bool Next();
  bool Previous();
  bool First();
  /// Finishes the count, calling `between` after each chunk (false from it gives up), then
  /// shows the last page.
  bool Last(const std::function<bool()>& between);
  bool GoTo(std::int64_t page);

  /// Plays from the page shown at the file's delays, looping as the file says (as browsers
  /// do: no loop block plays once, a count of n repeats n times, 0 for ever); pauses on the
  /// last page when done.
  void Play();
  void Pause();
  bool Playing() const { return playing_; }

  /// Runs one chunk of the count (about `milliseconds` of work); true while more remains.
  bool CountSome(int milliseconds);
  /// Snapshots held now (for the tests of bounded memory).
  std::size_t Snapshots() const { return snapshots_.size(); }

 signals:
  void PageChanged();
  void CountChanged();
  void PlayingChanged();

 private:
  struct Source;
  struct Scan;
  struct FrameEntry {
    std::int64_t Offset = 0;  // where the frame's first block starts
    std::uint16_t Delay = 0;  // hundredths of a second
    // The frame covers the whole screen and draws every pixel: it shows the same whatever came
    // before it, so a walk may start at it.
    bool Whole = false;
  };

  void Open(std::unique_ptr<Source> source, std::string path);
  /// Starts a walker at frame `start`, from the screen it is drawn on: none (start 0 or a whole
  /// frame) or the snapshot of the screen frame start - 1 left.
  void StartAt(std::int64_t start);
  /// One frame further; false at the end of the stream.
  bool Step();
  void KeepSnapshot();
  void ScanChunk(std::int64_t frames);
  void PlayTick();
  void ScheduleTick();

  std::unique_ptr<Source> source_;
  std::string path_;
  std::vector<std::uint8_t> head_;  // signature, screen and global table, replayed in front
  // The walker of the page shown and the stream it reads.
  std::unique_ptr<TStream> walkerStream_;
  std::unique_ptr<FrameWalker> walker_;
  std::int64_t walkerStart_ = 0;    // the real frame its first real frame is
  std::int64_t walkerPrelude_ = 0;  // frames it draws first to rebuild a snapshot
  bool walkerEnded_ = false;
  std::int64_t page_ = 0;
  std::optional<std::uint16_t> loopCount_;

  // The count: a reader of its own over the source, ahead of or behind the walker.
  std::unique_ptr<Scan> scan_;
  std::vector<FrameEntry> frames_;
  bool countDone_ = false;
  std::int64_t walkedEnd_ = -1;  // the walker found the stream's end after this many frames
  QTimer countTimer_;

  // Screens as they stand after a frame and its disposal, keyed by the frame.
  std::map<std::int64_t, std::vector<ScreenPixel>> snapshots_;
  std::int64_t snapshotEvery_ = 64;

  QTimer playTimer_;
  bool playing_ = false;
  std::int64_t playsLeft_ = 0;  // -1: for ever
};

/// A GIF of one frame that shows the screen on white (pixels where nothing is drawn show
/// white): its own colours where they are at most 256, otherwise reduced to 256 by the octree.
std::vector<std::uint8_t> PageAsGif(std::span<const ScreenPixel> screen, std::uint16_t width,
                                    std::uint16_t height);

}  // namespace leafloom

#pragma once
// A GIF book shown in the window: BookPages (gif/screen/BookPages.h) pages through it; this adds
// what belongs to Qt: the count run in chunks on the event loop, playing at the file's own delays
// and loop count on a timer, the page as an image, and signals when the page or the count
// changes.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gif/screen/BookPages.h"
#include "gif/screen/ScreenAsGif.h"

class QImage;

namespace leafloom {

class BookView : public QObject {
  Q_OBJECT

 public:
  explicit BookView(QObject* parent = nullptr);
  ~BookView() override;

  /// Opens a GIF file and shows its first page; raises the reader's errors (the book open
  /// before stays open then).
  void OpenFile(const std::string& path);
  /// The same for a GIF held in memory (the clipboard's).
  void OpenBytes(std::vector<std::uint8_t> bytes);
  void Close();
  bool IsOpen() const { return pages_ != nullptr; }
  /// The file's path; empty for a book opened from bytes.
  const std::string& Path() const { return path_; }

  std::uint16_t Width() const { return pages_ ? pages_->Width() : 0; }
  std::uint16_t Height() const { return pages_ ? pages_->Height() : 0; }
  /// The page shown, from 0.
  std::int64_t Page() const { return pages_ ? pages_->Page() : 0; }
  /// Pages counted so far; the count once CountKnown().
  std::int64_t PagesCounted() const { return pages_ ? pages_->PagesCounted() : 0; }
  bool CountKnown() const { return pages_ && pages_->CountKnown(); }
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
  std::size_t Snapshots() const { return pages_ ? pages_->Snapshots() : 0; }

 signals:
  void PageChanged();
  void CountChanged();
  void PlayingChanged();

 private:
  void Open(BookSource source, std::string path);
  void PlayTick();
  void ScheduleTick();

  std::unique_ptr<BookPages> pages_;
  std::string path_;
  QTimer countTimer_;
  QTimer playTimer_;
  bool playing_ = false;
  std::int64_t playsLeft_ = 0;  // -1: for ever
};

}  // namespace leafloom

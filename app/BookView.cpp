/*
 * Wraps a BookPages in a Qt object that counts pages in the background and plays the book on
 * timers. countTimer_ has a zero interval, so it fires whenever the event loop is idle and runs
 * chunks of the count until the count is known. playTimer_ is single-shot and is rearmed after
 * each page with that frame's delay. Paging paths emit PageChanged only when the page really
 * moved.
 */
#include "app/BookView.h"

#include <QElapsedTimer>
#include <QImage>

namespace leafloom {

BookView::BookView(QObject* parent) : QObject(parent) {
  countTimer_.setInterval(0);
  connect(&countTimer_, &QTimer::timeout, this, [this] {
    // Each idle pass does 15 ms of counting, which keeps the window responsive; the timer stops
    // itself once nothing remains.
    if (!CountSome(15)) countTimer_.stop();
  });
  playTimer_.setSingleShot(true);
  connect(&playTimer_, &QTimer::timeout, this, &BookView::PlayTick);
}

BookView::~BookView() = default;

void BookView::OpenFile(const std::string& path) { Open(BookOfFile(path), path); }

void BookView::OpenBytes(std::vector<std::uint8_t> bytes) {
  Open(BookOfBytes(std::move(bytes)), {});
}

void BookView::Open(BookSource source, std::string path) {
  // Everything that can fail is done before the book shown now is let go.
  auto pages = std::make_unique<BookPages>(std::move(source));
  Close();
  pages_ = std::move(pages);
  path_ = std::move(path);
  countTimer_.start();
  emit PageChanged();
  emit CountChanged();
}

void BookView::Close() {
  // This is captured before the reset, so closing a view that is already closed emits nothing.
  const bool wasOpen = IsOpen();
  Pause();
  countTimer_.stop();
  pages_.reset();
  path_.clear();
  if (wasOpen) {
    emit PageChanged();
    emit CountChanged();
  }
}

std::span<const ScreenPixel> BookView::Pixels() const {
  if (!pages_) return {};
  return pages_->Pixels();
}

QImage BookView::PageImage() const {
  if (!pages_) return {};
  const int width = Width(), height = Height();
  QImage image(width, height, QImage::Format_ARGB32);
  const ScreenPixel* in = Pixels().data();
  for (int y = 0; y < height; ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Each ScreenPixel holds red in the low byte, then green and blue, with alpha in the top byte;
    // 0xFF0000FF becomes opaque red.
    for (int x = 0; x < width; ++x, ++in)
      out[x] = qRgba(static_cast<int>(*in & 0xFF), static_cast<int>((*in >> 8) & 0xFF),
                     static_cast<int>((*in >> 16) & 0xFF), static_cast<int>(*in >> 24));
  }
  return image;
}

bool BookView::GoTo(std::int64_t page) {
  if (!pages_) return false;
  const std::int64_t before = pages_->Page();
  const bool shown = pages_->GoTo(page);
  // The signal follows the page actually shown, not GoTo's return value.
  if (pages_->Page() != before) emit PageChanged();
  return shown;
}

bool BookView::Next() { return IsOpen() && GoTo(Page() + 1); }
// The Page() > 0 test stops at the first page without asking BookPages for page -1.
bool BookView::Previous() { return IsOpen() && Page() > 0 && GoTo(Page() - 1); }
bool BookView::First() { return GoTo(0); }

bool BookView::Last(const std::function<bool()>& between) {
  if (!IsOpen()) return false;
  // Short chunks, so that the window between them repaints about every 10 ms; the background
  // count waits meanwhile (it would make the gaps longer).
  countTimer_.stop();
  while (CountSome(10))
    if (between && !between()) {
      // The background count resumes only when the caller gives up before the count is known.
      if (!CountKnown()) countTimer_.start();
      return false;
    }
  // CountSome returned false, so the count is known and PagesCounted() - 1 is the last page.
  return GoTo(PagesCounted() - 1);
}

bool BookView::CountSome(int milliseconds) {
  if (!pages_ || pages_->CountKnown()) return false;
  QElapsedTimer clock;
  clock.start();
  bool more = true;
  // Work goes in batches of 512 with the clock checked between batches, so a chunk can run past
  // milliseconds by up to one batch.
  do more = pages_->CountMore(512);
  while (more && clock.elapsed() < milliseconds);
  emit CountChanged();
  return more;
}

// ---- Playing -------------------------------------------------------------------------------

void BookView::Play() {
  if (!IsOpen() || playing_) return;
  playing_ = true;
  const std::optional<std::uint16_t> loop = pages_->LoopCount();
  // No loop block means 0 repeats left, a loop count of 0 means for ever (-1), and n allows n
  // repeats; a count of 2 sets playsLeft_ to 2.
  playsLeft_ = !loop ? 0 : *loop == 0 ? -1 : *loop;
  ScheduleTick();
  emit PlayingChanged();
}

void BookView::Pause() {
  playTimer_.stop();
  if (!playing_) return;
  playing_ = false;
  emit PlayingChanged();
}

void BookView::ScheduleTick() {
  const WalkedFrame& frame = pages_->Frame();
  const int delay = frame.Control ? frame.Control->Delay : 0;
  // Browsers show frames of no delay (or of one hundredth) for a tenth of a second.
  playTimer_.start(delay <= 1 ? 100 : delay * 10);
}

void BookView::PlayTick() {
  if (!playing_) return;
  if (!Next()) {
    // At the end of the book, playback stops when no repeats remain; otherwise it rewinds to page
    // 0 and, unless it plays for ever, uses up one repeat.
    if (playsLeft_ == 0 || !First()) {
      Pause();
      return;
    }
    if (playsLeft_ > 0) --playsLeft_;
  }
  ScheduleTick();
}

}  // namespace leafloom

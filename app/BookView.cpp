#include "app/BookView.h"

#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "gif/FrameImport.h"
#include "gif/FrameSequence.h"
#include "gif/FrameWalker.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

namespace leafloom {

namespace {

// Snapshots are thinned out (every other one dropped) once they would hold more than this.
constexpr std::size_t kSnapshotBytes = std::size_t{64} << 20;

// Reads a byte vector that someone else keeps alive.
class TByteView : public TStream {
 public:
  explicit TByteView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::int32_t ReadBytes(void* buffer, std::int32_t count) override {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)),
                                                bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<std::int32_t>(n);
  }
  std::int32_t WriteBytes(const void*, std::int32_t) override { return 0; }
  std::int64_t SeekPosition(std::int64_t offset, SeekOrigin origin) override {
    const std::int64_t base = origin == SeekOrigin::Begin ? 0
                              : origin == SeekOrigin::Current
                                  ? static_cast<std::int64_t>(position_)
                                  : static_cast<std::int64_t>(bytes_.size());
    position_ = static_cast<std::size_t>(
        std::clamp<std::int64_t>(base + offset, 0, static_cast<std::int64_t>(bytes_.size())));
    return static_cast<std::int64_t>(position_);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Some bytes of our own (the stream's head, a rebuilt screen) followed by the source from an
// offset on: what a walker reads to start in the middle of a file as if it were a file of its
// own.
class TSpliceStream : public TStream {
 public:
  TSpliceStream(std::vector<std::uint8_t> prefix, std::unique_ptr<TStream> rest,
                std::int64_t restStart)
      : prefix_(std::move(prefix)), rest_(std::move(rest)), restStart_(restStart) {
    rest_->SetPosition(restStart_);
  }
  std::int32_t ReadBytes(void* buffer, std::int32_t count) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    const auto prefixSize = static_cast<std::int64_t>(prefix_.size());
    if (position_ < prefixSize && count > 0) {
      const auto n =
          static_cast<std::int32_t>(std::min<std::int64_t>(count, prefixSize - position_));
      std::memcpy(out, prefix_.data() + position_, static_cast<std::size_t>(n));
      done = n;
      position_ += n;
    }
    if (done < count) {
      const std::int32_t n = rest_->ReadBytes(out + done, count - done);
      done += n;
      position_ += n;
    }
    return done;
  }
  std::int32_t WriteBytes(const void*, std::int32_t) override { return 0; }
  std::int64_t SeekPosition(std::int64_t offset, SeekOrigin origin) override {
    if (origin == SeekOrigin::Current && offset == 0) return position_;
    const auto prefixSize = static_cast<std::int64_t>(prefix_.size());
    const std::int64_t base = origin == SeekOrigin::Begin ? 0
                              : origin == SeekOrigin::Current
                                  ? position_
                                  : prefixSize + rest_->Size() - restStart_;
    position_ = std::max<std::int64_t>(base + offset, 0);
    rest_->SetPosition(restStart_ + std::max<std::int64_t>(position_ - prefixSize, 0));
    return position_;
  }

 private:
  std::vector<std::uint8_t> prefix_;
  std::unique_ptr<TStream> rest_;
  std::int64_t restStart_;
  std::int64_t position_ = 0;
};

// Frames that draw `screen` on an empty one: each up to 255 of its colours, the rest of it
// transparent, nothing disposed of. Pixels that show nothing stay empty.
std::vector<std::uint8_t> ScreenAsFrames(std::span<const ScreenPixel> screen, std::uint16_t width,
                                         std::uint16_t height, std::int64_t& frames) {
  std::unordered_map<ScreenPixel, std::uint32_t> slot;  // colour -> its number among them
  std::vector<ColorTriple> colours;
  for (const ScreenPixel p : screen) {
    if (!Drawn(p)) continue;
    if (slot.emplace(p, static_cast<std::uint32_t>(colours.size())).second)
      colours.push_back(ColourOf(p));
  }
  constexpr std::uint32_t kPerFrame = 255;  // index 255 is the transparent one
  TMemoryStream out;
  std::vector<std::uint8_t> indices(screen.size());
  std::vector<ColorTriple> table(256);
  frames = 0;
  for (std::uint32_t first = 0; first < colours.size(); first += kPerFrame, ++frames) {
    std::fill(table.begin(), table.end(), ColorTriple{});
    const std::uint32_t count =
        std::min<std::uint32_t>(kPerFrame, static_cast<std::uint32_t>(colours.size()) - first);
    std::copy_n(colours.begin() + first, count, table.begin());
    for (std::size_t i = 0; i < screen.size(); ++i) {
      const ScreenPixel p = screen[i];
      std::uint32_t n = kPerFrame + first;  // outside this frame's colours
      if (Drawn(p)) n = slot.at(p);
      indices[i] = n >= first && n < first + count ? static_cast<std::uint8_t>(n - first) : 255;
    }
    GraphicControlRecord control;
    control.Disposal = kLeaveInPlace;
    control.Transparent = true;
    control.TransparentIndex = 255;
    WriteGraphicControl(out, control);
    ImageRecord image;
    image.Place = {0, 0, width, height, false, 0};
    image.LocalTable.Entries = table;
    image.Indices = indices;
    image.IndexBits = 8;
    image.ColorLimit = 256;
    WriteImage(out, image);
  }
  return out.TakeBytes();
}

}  // namespace

struct TBookView::Source {
  std::string Path;                 // a file's, or
  std::vector<std::uint8_t> Bytes;  // the book itself

  std::unique_ptr<TStream> Open() const {
    if (!Path.empty()) return std::make_unique<TFileStream>(Path, TFileStream::Mode::OpenRead);
    return std::make_unique<TByteView>(Bytes);
  }
};

struct TBookView::Scan {
  std::unique_ptr<TStream> Stream;
  std::unique_ptr<FrameSequence> Frames;
};

TBookView::TBookView(QObject* parent) : QObject(parent) {
  countTimer_.setInterval(0);
  connect(&countTimer_, &QTimer::timeout, this, [this] {
    if (!CountSome(15)) countTimer_.stop();
  });
  playTimer_.setSingleShot(true);
  connect(&playTimer_, &QTimer::timeout, this, &TBookView::PlayTick);
}

TBookView::~TBookView() = default;

void TBookView::OpenFile(const std::string& path) {
  auto source = std::make_unique<Source>();
  source->Path = path;
  Open(std::move(source), path);
}

void TBookView::OpenBytes(std::vector<std::uint8_t> bytes) {
  auto source = std::make_unique<Source>();
  source->Bytes = std::move(bytes);
  Open(std::move(source), {});
}

void TBookView::Open(std::unique_ptr<Source> source, std::string path) {
  // Everything that can fail is done before the book shown now is let go.
  auto scan = std::make_unique<Scan>();
  scan->Stream = source->Open();
  scan->Frames = std::make_unique<FrameSequence>(*scan->Stream);
  std::vector<std::uint8_t> head(static_cast<std::size_t>(scan->Frames->Consumed()));
  {
    const std::unique_ptr<TStream> stream = source->Open();
    stream->ReadBuffer(head.data(), static_cast<std::int32_t>(head.size()));
  }
  auto stream = source->Open();
  auto walker = std::make_unique<FrameWalker>(*stream);
  if (!walker->Next()) RaiseGifError("The GIF holds no image");

  Close();
  source_ = std::move(source);
  path_ = std::move(path);
  head_ = std::move(head);
  scan_ = std::move(scan);
  walkerStream_ = std::move(stream);
  walker_ = std::move(walker);
  walkerStart_ = 0;
  walkerPrelude_ = 0;
  walkerEnded_ = false;
  page_ = 0;
  loopCount_ = walker_->LoopCount();
  countTimer_.start();
  emit PageChanged();
  emit CountChanged();
}

void TBookView::Close() {
  const bool wasOpen = IsOpen();
  Pause();
  countTimer_.stop();
  walker_.reset();
  walkerStream_.reset();
  scan_.reset();
  source_.reset();
  path_.clear();
  head_.clear();
  frames_.clear();
  frames_.shrink_to_fit();
  snapshots_.clear();
  snapshotEvery_ = 64;
  countDone_ = false;
  walkedEnd_ = -1;
  page_ = 0;
  loopCount_.reset();
  if (wasOpen) {
    emit PageChanged();
    emit CountChanged();
  }
}

std::uint16_t TBookView::Width() const { return walker_ ? walker_->Screen().Width : 0; }
std::uint16_t TBookView::Height() const { return walker_ ? walker_->Screen().Height : 0; }

std::int64_t TBookView::PagesCounted() const {
  if (countDone_) return static_cast<std::int64_t>(frames_.size());
  return std::max<std::int64_t>(static_cast<std::int64_t>(frames_.size()),
                                IsOpen() ? page_ + 1 : 0);
}

std::span<const ScreenPixel> TBookView::Pixels() const {
  if (!walker_) return {};
  return walker_->Pixels();
}

QImage TBookView::PageImage() const {
  if (!walker_) return {};
  const int width = Width(), height = Height();
  QImage image(width, height, QImage::Format_ARGB32);
  const ScreenPixel* in = Pixels().data();
  for (int y = 0; y < height; ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x, ++in)
      out[x] = qRgba(static_cast<int>(*in & 0xFF), static_cast<int>((*in >> 8) & 0xFF),
                     static_cast<int>((*in >> 16) & 0xFF), static_cast<int>(*in >> 24));
  }
  return image;
}

// ---- Walking -------------------------------------------------------------------------------

void TBookView::StartAt(std::int64_t start) {
  std::unique_ptr<TStream> stream;
  std::int64_t prelude = 0;
  if (start == 0) {
    stream = source_->Open();
  } else {
    std::vector<std::uint8_t> prefix = head_;
    const auto snapshot = snapshots_.find(start - 1);
    if (snapshot != snapshots_.end() && !frames_[static_cast<std::size_t>(start)].Whole) {
      const std::vector<std::uint8_t> frames =
          ScreenAsFrames(snapshot->second, Width(), Height(), prelude);
      prefix.insert(prefix.end(), frames.begin(), frames.end());
    }
    stream = std::make_unique<TSpliceStream>(std::move(prefix), source_->Open(),
                                             frames_[static_cast<std::size_t>(start)].Offset);
  }
  auto walker = std::make_unique<FrameWalker>(*stream);
  for (std::int64_t i = 0; i <= prelude; ++i)
    if (!walker->Next()) RaiseGifError("Premature end of data");
  walker_ = std::move(walker);
  walkerStream_ = std::move(stream);
  walkerStart_ = start;
  walkerPrelude_ = prelude;
  walkerEnded_ = false;
  page_ = start;
}

bool TBookView::Step() {
  if (walkerEnded_) return false;
  if (!walker_->Next()) {
    walkerEnded_ = true;
    walkedEnd_ = page_ + 1;
    return false;
  }
  page_ = walkerStart_ + walker_->Frame().Number - walkerPrelude_;
  KeepSnapshot();
  return true;
}

void TBookView::KeepSnapshot() {
  if (page_ % snapshotEvery_ != 0 || snapshots_.contains(page_)) return;
  const auto next = static_cast<std::size_t>(page_ + 1);
  if (next < frames_.size() && frames_[next].Whole) return;  // a walk may start there anyway
  const WalkedFrame& frame = walker_->Frame();
  const std::uint8_t disposal = DisposalOf(frame.Control ? &*frame.Control : nullptr);
  // After "restore to previous" the screen is the one from before the frame, which this
  // screen no longer shows; the next snapshot point will do.
  if (disposal == kRestorePrevious) return;
  std::vector<ScreenPixel> screen(Pixels().begin(), Pixels().end());
  if (disposal == kRestoreBackground) {
    const int width = Width();
    const ScreenArea area = ClipToScreen(frame.Place, width, Height());
    for (int y = area.Top; y < area.Bottom; ++y)
      std::fill_n(screen.begin() + static_cast<std::ptrdiff_t>(y) * width + area.Left, area.Width(),
                  ScreenPixel{0});
  }
  snapshots_.emplace(page_, std::move(screen));
  if (snapshots_.size() * Pixels().size() * sizeof(ScreenPixel) > kSnapshotBytes) {
    snapshotEvery_ *= 2;
    std::erase_if(snapshots_, [this](const auto& s) { return s.first % snapshotEvery_ != 0; });
  }
}

bool TBookView::GoTo(std::int64_t page) {
  if (!IsOpen() || page < 0) return false;
  if (countDone_ && page >= static_cast<std::int64_t>(frames_.size())) return false;
  if (walkedEnd_ >= 0 && page >= walkedEnd_) return false;
  if (page == page_) return true;
  const std::int64_t before = page_;

  // The nearest place at or before the page a walk can start from: the first frame, a frame
  // that covers the screen, or the frame after a snapshot.
  std::int64_t start = 0;
  const auto indexed = static_cast<std::int64_t>(frames_.size());
  auto snapshot = snapshots_.lower_bound(page);  // first key >= page: the ones before it count
  while (snapshot != snapshots_.begin()) {
    --snapshot;
    if (snapshot->first + 1 < indexed) {
      start = snapshot->first + 1;
      break;
    }
  }
  for (std::int64_t i = std::min(page, indexed - 1); i > start; --i)
    if (frames_[static_cast<std::size_t>(i)].Whole) {
      start = i;
      break;
    }
  if (walkerEnded_ || page < page_ || start > page_) StartAt(start);
  while (page_ < page && Step()) {
  }
  if (page_ != before) emit PageChanged();
  return page_ == page;
}

bool TBookView::Next() { return IsOpen() && GoTo(page_ + 1); }
bool TBookView::Previous() { return IsOpen() && page_ > 0 && GoTo(page_ - 1); }
bool TBookView::First() { return GoTo(0); }

bool TBookView::Last(const std::function<bool()>& between) {
  if (!IsOpen()) return false;
  // Short chunks, so that the window between them repaints about every 10 ms; the background
  // count waits meanwhile (it would make the gaps longer).
  countTimer_.stop();
  while (CountSome(10))
    if (between && !between()) {
      if (!countDone_) countTimer_.start();
      return false;
    }
  return GoTo(PagesCounted() - 1);
}

// ---- The count -----------------------------------------------------------------------------

bool TBookView::CountSome(int milliseconds) {
  if (!scan_ || countDone_) return false;
  QElapsedTimer clock;
  clock.start();
  do ScanChunk(512);
  while (!countDone_ && clock.elapsed() < milliseconds);
  emit CountChanged();
  return !countDone_;
}

void TBookView::ScanChunk(std::int64_t frames) {
  FrameSequence& sequence = *scan_->Frames;
  const LogicalScreenRecord& screen = sequence.Screen();
  try {
    for (std::int64_t done = 0; done < frames && !countDone_; ++done) {
      if (!sequence.Next()) {
        countDone_ = true;
        break;
      }
      const GraphicControlRecord* control = sequence.Control();
      const ImagePlacement& place = sequence.Image().Place;
      FrameEntry entry;
      entry.Offset = sequence.Start();
      entry.Delay = control ? control->Delay : 0;
      entry.Whole = CoversScreen(place, control, screen.Width, screen.Height);
      // Counted once its data is read past: a frame whose data is missing is no page.
      sequence.SkipIndices();
      frames_.push_back(entry);
    }
  } catch (const std::exception&) {
    // The walker raises the same when it gets there; the count is what could be read.
    countDone_ = true;
  }
  // The last loop block counts, wherever it stands.
  if (sequence.LoopCount()) loopCount_ = sequence.LoopCount();
  if (countDone_) scan_.reset();
}

// ---- Playing -------------------------------------------------------------------------------

void TBookView::Play() {
  if (!IsOpen() || playing_) return;
  playing_ = true;
  playsLeft_ = !loopCount_ ? 0 : *loopCount_ == 0 ? -1 : *loopCount_;
  ScheduleTick();
  emit PlayingChanged();
}

void TBookView::Pause() {
  playTimer_.stop();
  if (!playing_) return;
  playing_ = false;
  emit PlayingChanged();
}

void TBookView::ScheduleTick() {
  const WalkedFrame& frame = walker_->Frame();
  const int delay = frame.Control ? frame.Control->Delay : 0;
  // Browsers show frames of no delay (or of one hundredth) for a tenth of a second.
  playTimer_.start(delay <= 1 ? 100 : delay * 10);
}

void TBookView::PlayTick() {
  if (!playing_) return;
  if (!Next()) {
    if (playsLeft_ == 0 || !First()) {
      Pause();
      return;
    }
    if (playsLeft_ > 0) --playsLeft_;
  }
  ScheduleTick();
}

// ---- A page as a GIF of its own ------------------------------------------------------------

std::vector<std::uint8_t> PageAsGif(std::span<const ScreenPixel> screen, std::uint16_t width,
                                    std::uint16_t height) {
  constexpr ScreenPixel kWhite = 0xFFFFFFFFu;
  IndexedImage image;
  image.Width = width;
  image.Height = height;
  image.Indices.resize(screen.size());
  std::unordered_map<ScreenPixel, std::uint8_t> slot;
  bool fits = true;
  for (std::size_t i = 0; i < screen.size() && fits; ++i) {
    const ScreenPixel p = Drawn(screen[i]) ? screen[i] : kWhite;
    auto [at, added] = slot.emplace(p, static_cast<std::uint8_t>(image.Table.size()));
    if (added) {
      if (image.Table.size() == 256) {
        fits = false;
        break;
      }
      image.Table.push_back({static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                             static_cast<std::uint8_t>(p >> 16)});
    }
    image.Indices[i] = at->second;
  }
  if (!fits) {
    TBitmap raster(width, height, TPixelFormat::Bits32);
    for (std::int32_t y = 0; y < height; ++y) {
      std::uint8_t* out = raster.ScanLine(y);
      const ScreenPixel* in = screen.data() + static_cast<std::size_t>(y) * width;
      for (std::int32_t x = 0; x < width; ++x, out += 4) {
        const ScreenPixel p = Drawn(in[x]) ? in[x] : kWhite;
        out[0] = static_cast<std::uint8_t>(p >> 16);
        out[1] = static_cast<std::uint8_t>(p >> 8);
        out[2] = static_cast<std::uint8_t>(p);
        out[3] = 0;
      }
    }
    TGIFDocumentSettings settings;
    settings.ReductionChoice = OctreeColors;
    image = IndexedImage();
    ImportRaster(raster, settings, image);
  }

  TMemoryStream out;
  LogicalScreenRecord head;
  head.Width = width;
  head.Height = height;
  head.ColorDepth = 7;
  head.GlobalTable.Entries = image.Table;
  WriteLogicalScreen(out, Version89a, head);
  ImageRecord record;
  record.Place = {0, 0, width, height, false, 0};
  record.Indices = image.Indices;
  record.IndexBits = BitsForColorCount(static_cast<std::int32_t>(image.Table.size()));
  record.ColorLimit = static_cast<std::int32_t>(image.Table.size());
  WriteImage(out, record);
  WriteTrailer(out);
  return out.TakeBytes();
}

}  // namespace leafloom

#include "gif/screen/BookPages.h"

#include <algorithm>
#include <cstring>

#include "gif/screen/ScreenAsGif.h"
#include "gif/stream/FrameSequence.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

namespace leafloom {

namespace {

// Snapshots are thinned out (every other one dropped) once they would hold more than this.
constexpr std::size_t kSnapshotBytes = std::size_t{64} << 20;

// Reads a byte vector that someone else keeps alive.
class ByteViewStream : public TStream {
 public:
  explicit ByteViewStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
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
class SpliceStream : public TStream {
 public:
  SpliceStream(std::vector<std::uint8_t> prefix, std::unique_ptr<TStream> rest,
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

}  // namespace

BookSource BookOfBytes(std::vector<std::uint8_t> bytes) {
  auto kept = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return [kept]() -> std::unique_ptr<TStream> { return std::make_unique<ByteViewStream>(*kept); };
}

BookSource BookOfFile(std::string path) {
  return [path = std::move(path)]() -> std::unique_ptr<TStream> {
    return std::make_unique<TFileStream>(path, TFileStream::Mode::OpenRead);
  };
}

BookPages::BookPages(BookSource source) : source_(std::move(source)) {
  countStream_ = source_();
  count_ = std::make_unique<FrameSequence>(*countStream_);
  head_.resize(static_cast<std::size_t>(count_->Consumed()));
  {
    const std::unique_ptr<TStream> stream = source_();
    stream->ReadBuffer(head_.data(), static_cast<std::int32_t>(head_.size()));
  }
  walkerStream_ = source_();
  walker_ = std::make_unique<FrameWalker>(*walkerStream_);
  if (!walker_->Next()) RaiseGifError("The GIF holds no image");
  loopCount_ = walker_->LoopCount();
}

BookPages::~BookPages() = default;

std::int64_t BookPages::PagesCounted() const {
  if (countDone_) return static_cast<std::int64_t>(frames_.size());
  return std::max<std::int64_t>(static_cast<std::int64_t>(frames_.size()), page_ + 1);
}

// ---- Walking -------------------------------------------------------------------------------

void BookPages::StartAt(std::int64_t start) {
  std::unique_ptr<TStream> stream;
  std::int64_t prelude = 0;
  if (start == 0) {
    stream = source_();
  } else {
    std::vector<std::uint8_t> prefix = head_;
    const auto snapshot = snapshots_.find(start - 1);
    if (snapshot != snapshots_.end() && !frames_[static_cast<std::size_t>(start)].Whole) {
      const std::vector<std::uint8_t> frames =
          ScreenAsFrames(snapshot->second, Width(), Height(), prelude);
      prefix.insert(prefix.end(), frames.begin(), frames.end());
    }
    stream = std::make_unique<SpliceStream>(std::move(prefix), source_(),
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

bool BookPages::Step() {
  if (walkerEnded_) return false;
  if (!walker_->Next()) {
    walkerEnded_ = true;
    walkedEnd_ = page_ + 1;
    return false;
  }
  page_ = walkerStart_ + walker_->Frame().Number - walkerPrelude_;
  if (walker_->LoopCount()) loopCount_ = walker_->LoopCount();
  KeepSnapshot();
  return true;
}

void BookPages::KeepSnapshot() {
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

bool BookPages::GoTo(std::int64_t page) {
  if (page < 0) return false;
  if (countDone_ && page >= static_cast<std::int64_t>(frames_.size())) return false;
  if (walkedEnd_ >= 0 && page >= walkedEnd_) return false;
  if (page == page_) return true;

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
  return page_ == page;
}

// ---- The count -----------------------------------------------------------------------------

bool BookPages::CountMore(std::int64_t frames) {
  if (countDone_) return false;
  FrameSequence& sequence = *count_;
  const LogicalScreenRecord& screen = sequence.Screen();
  try {
    for (std::int64_t done = 0; done < frames; ++done) {
      if (!sequence.Next()) {
        countDone_ = true;
        countFault_ = sequence.EndWarning();
        break;
      }
      FrameEntry entry;
      entry.Offset = sequence.Start();
      entry.Whole =
          CoversScreen(sequence.Image().Place, sequence.Control(), screen.Width, screen.Height);
      // Counted once its data is read past: a frame whose data is missing is no page.
      const bool whole = sequence.SkipIndices();
      frames_.push_back(entry);
      // The walker shows such a page with what was decoded; the count says why the book ends.
      if (!whole) {
        countDone_ = true;
        countFault_ = "Premature end of data";
        break;
      }
    }
  } catch (const std::exception& e) {
    // The walker raises the same when it gets there; the count is what could be read.
    countDone_ = true;
    countFault_ = e.what();
  }
  // The last loop block counts, wherever it stands.
  if (sequence.LoopCount()) loopCount_ = sequence.LoopCount();
  if (countDone_) {
    count_.reset();
    countStream_.reset();
  }
  return !countDone_;
}

}  // namespace leafloom

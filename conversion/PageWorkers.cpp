#include "conversion/PageWorkers.h"

#include <algorithm>

namespace leafloom {

PageWorkers::PageWorkers(int threads, EncoderFactory makeEncoder)
    : makeEncoder_(std::move(makeEncoder)), threadCount_(threads > 1 ? threads - 1 : 0) {
  // The calling thread is one of the encoders: it takes a page itself whenever it would
  // otherwise wait, so that `threads` threads keep as many cores busy and no more. Enough pages
  // are queued that no worker waits while the writer takes the oldest ones.
  if (threadCount_ > 0) capacity_ = static_cast<std::size_t>(threads) * 8;
}

PageWorkers::~PageWorkers() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void PageWorkers::EncodeCatching(PageEncoder* encoder, EncodedPage& page) {
  try {
    encoder->Encode(page);
  } catch (...) {
    page.Error = std::current_exception();
  }
}

void PageWorkers::EncodeInline(EncodedPage& page) {
  try {
    if (!inlineEncoder_) inlineEncoder_ = makeEncoder_();
  } catch (...) {
    page.Error = std::current_exception();
    return;
  }
  EncodeCatching(inlineEncoder_.get(), page);
}

void PageWorkers::Submit(std::unique_ptr<EncodedPage> page) {
  // The threads (and their rasters and faces) start with the first page, after the book's
  // text is read and decoded, so that the two peaks of memory do not meet.
  if (threadCount_ > 0 && threads_.empty()) {
    threads_.reserve(static_cast<std::size_t>(threadCount_));
    for (int i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Work(); });
  }
  auto slot = std::make_unique<Slot>();
  slot->Page = std::move(page);
  {
    std::lock_guard<std::mutex> guard(lock_);
    pages_.push_back(std::move(slot));
  }
  if (threadCount_ > 0) work_.notify_one();
}

PageWorkers::Slot* PageWorkers::OldestUntaken() const {
  for (const auto& slot : pages_)
    if (!slot->Taken) return slot.get();
  return nullptr;
}

std::unique_ptr<EncodedPage> PageWorkers::TakeOldest() {
  if (threadCount_ == 0) {
    std::unique_ptr<EncodedPage> page = std::move(pages_.front()->Page);
    pages_.pop_front();
    EncodeInline(*page);
    return page;
  }
  std::unique_lock<std::mutex> guard(lock_);
  while (!pages_.front()->Done) {
    if (Slot* slot = OldestUntaken()) {
      slot->Taken = true;
      guard.unlock();
      EncodeInline(*slot->Page);
      guard.lock();
      slot->Done = true;
      continue;
    }
    writerWaiting_ = true;
    done_.wait(guard, [this] { return pages_.front()->Done; });
    writerWaiting_ = false;
  }
  std::unique_ptr<EncodedPage> page = std::move(pages_.front()->Page);
  pages_.pop_front();
  return page;
}

void PageWorkers::DropAll() {
  std::unique_lock<std::mutex> guard(lock_);
  dropping_ = true;
  // A page no worker has started is never started now; the others are waited for, since their
  // worker holds the slot's address.
  for (const auto& slot : pages_)
    if (!slot->Taken) slot->Taken = slot->Done = true;
  done_.wait(guard, [this] {
    return std::all_of(pages_.begin(), pages_.end(), [](const auto& slot) { return slot->Done; });
  });
  dropping_ = false;
  pages_.clear();
}

void PageWorkers::Work() {
  std::unique_ptr<PageEncoder> encoder;
  std::exception_ptr startFailure;
  try {
    encoder = makeEncoder_();
  } catch (...) {
    startFailure = std::current_exception();
  }
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    Slot* slot = nullptr;
    work_.wait(guard, [&] {
      if (stopping_) return true;
      slot = OldestUntaken();
      return slot != nullptr;
    });
    if (stopping_) return;
    slot->Taken = true;
    guard.unlock();
    if (startFailure)
      slot->Page->Error = startFailure;
    else
      EncodeCatching(encoder.get(), *slot->Page);
    guard.lock();
    slot->Done = true;
    if (dropping_ || (writerWaiting_ && pages_.front()->Done)) done_.notify_all();
  }
}

}  // namespace leafloom

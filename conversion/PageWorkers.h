#pragma once
// A small pool of threads that encode pages while the conversion goes on paginating and
// writing; pages come back in the order they went in, and only a bounded number are in flight.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "conversion/PageEncoder.h"

namespace leafloom {

class PageWorkers {
 public:
  using EncoderFactory = std::function<std::unique_ptr<PageEncoder>()>;
  /// `threads` 0 or 1 encodes every page on the calling thread when it is taken, in order; more
  /// start threads - 1 threads, and the calling thread encodes pages too while it waits.
  PageWorkers(int threads, EncoderFactory makeEncoder);
  /// Stops the threads; pages still in flight are dropped.
  ~PageWorkers();
  PageWorkers(const PageWorkers&) = delete;
  PageWorkers& operator=(const PageWorkers&) = delete;

  /// How many pages may be in flight before the oldest must be taken.
  std::size_t Capacity() const { return capacity_; }
  std::size_t InFlight() const { return pages_.size(); }
  /// Queues a page (its Text, Number and Final set).
  void Submit(std::unique_ptr<EncodedPage> page);
  /// The oldest page, once it is encoded (or has failed: see EncodedPage::Error).
  std::unique_ptr<EncodedPage> TakeOldest();
  /// Drops every page in flight, waiting for those a worker has started on.
  void DropAll();

 private:
  struct Slot {
    std::unique_ptr<EncodedPage> Page;
    bool Taken = false;  // a worker has started on it
    bool Done = false;
  };
  void Work();
  Slot* OldestUntaken() const;
  /// Encodes on the calling thread, with an encoder of its own.
  void EncodeInline(EncodedPage& page);
  static void EncodeCatching(PageEncoder* encoder, EncodedPage& page);

  EncoderFactory makeEncoder_;
  const int threadCount_;  // threads besides the calling one; 0: it encodes every page
  std::size_t capacity_ = 1;
  // Oldest first. A worker holds a slot's address while it encodes; slots leave only when done.
  std::deque<std::unique_ptr<Slot>> pages_;
  std::unique_ptr<PageEncoder> inlineEncoder_;
  std::mutex lock_;
  std::condition_variable work_;
  std::condition_variable done_;
  bool stopping_ = false;
  bool writerWaiting_ = false;  // in TakeOldest, for the oldest page to be done
  bool dropping_ = false;       // in DropAll, for every page to be done
  std::vector<std::thread> threads_;
};

}  // namespace leafloom

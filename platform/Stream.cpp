#include "platform/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <system_error>
#include <utility>

#include "platform/Errors.h"

namespace leafloom {

void TStream::WriteBuffer(const void* buffer, std::int32_t count) {
  if (count != 0 && WriteBytes(buffer, count) != count) throw EWriteError();
}

void TStream::ReadBuffer(void* buffer, std::int32_t count) {
  if (count != 0 && ReadBytes(buffer, count) != count) throw EReadError();
}

std::int64_t TStream::Size() {
  const std::int64_t here = Position();
  const std::int64_t end = SeekPosition(0, SeekOrigin::End);
  SetPosition(here);
  return end;
}

// ---- TMemoryStream

std::int32_t TMemoryStream::ReadBytes(void* buffer, std::int32_t count) {
  if (count <= 0 || !std::in_range<std::size_t>(position_)) return 0;
  const auto at = static_cast<std::size_t>(position_);
  if (at >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), bytes_.size() - at);
  std::memcpy(buffer, bytes_.data() + at, n);
  position_ += static_cast<std::int64_t>(n);
  return static_cast<std::int32_t>(n);
}

std::int32_t TMemoryStream::WriteBytes(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  const auto n = static_cast<std::size_t>(count);
  // An end past what the vector can hold takes no bytes (WriteBuffer then raises), where the
  // sum would wrap round to a short buffer with a 32-bit size_t.
  if (!std::in_range<std::size_t>(position_) ||
      static_cast<std::size_t>(position_) > bytes_.max_size() - n)
    return 0;
  const auto at = static_cast<std::size_t>(position_);
  if (at + n > bytes_.size()) bytes_.resize(at + n);
  std::memcpy(bytes_.data() + at, buffer, n);
  position_ += count;
  return count;
}

std::int64_t TMemoryStream::SeekPosition(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = position_;
  if (origin == SeekOrigin::End) base = static_cast<std::int64_t>(bytes_.size());
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) throw EInvalidStreamOperation();
  position_ = target;
  return target;
}

// ---- TFileStream

namespace {
constexpr std::size_t kWriteBufferSize = 64 * 1024;
[[maybe_unused]] constexpr std::size_t kWriteBehindBytes = 1024 * 1024;
// A sync's cost grows with what was written since the last one (the device's cache is flushed
// too): about 20 ms for a 27 MB book at the end, under 3 ms when the rest was synced meanwhile.
constexpr std::size_t kSyncBehindBytes = 4 * 1024 * 1024;
}  // namespace

TFileStream::TFileStream(const std::string& path, Mode mode) : path_(path) {
  if (mode == Mode::CreateExclusive) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFCreateError(path, ErrnoText(errno));
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw EFOpenError(path, ErrnoText(errno));
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      throw EFOpenError(path, ErrnoText(EISDIR));
    }
  }
}

TFileStream::TFileStream(int fd, std::string path, bool writeBehind)
    : fd_(fd), path_(std::move(path)), writeBehind_(writeBehind) {}

TFileStream::~TFileStream() {
  if (fd_ >= 0) {
    FlushPending();
    JoinBackgroundSync();
    ::close(fd_);
  }
}

void TFileStream::StartBackgroundSync() {
  JoinBackgroundSync();
  syncing_.store(true, std::memory_order_relaxed);
  try {
    syncer_ = std::thread([this, fd = fd_] {
      // EINTR leaves any error to the final sync.
      if (::fdatasync(fd) != 0 && errno != EINTR) syncFailed_.store(true);
      syncing_.store(false, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the final sync does it all, as it would have.
    syncing_.store(false, std::memory_order_relaxed);
  }
}

void TFileStream::JoinBackgroundSync() {
  if (syncer_.joinable()) syncer_.join();
}

bool TFileStream::FlushPending() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      pending_.clear();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  pending_.clear();
  unstartedBytes_ += done;
#ifndef __EMSCRIPTEN__
  if (writeBehind_ && unstartedBytes_ >= kWriteBehindBytes) {
    // Only a request to start: errors, if any, are reported by the fsync that ends the file.
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    unstartedBytes_ = 0;
  }
#endif
  if (writeBehind_) {
    unsyncedBytes_ += done;
    if (unsyncedBytes_ >= kSyncBehindBytes && !syncing_.load(std::memory_order_acquire)) {
      StartBackgroundSync();
      unsyncedBytes_ = 0;
    }
  }
  return true;
}

void TFileStream::Flush() {
  if (fd_ < 0) return;
  if (!FlushPending() || failed_) throw EWriteError();
}

void TFileStream::Sync() {
  Flush();
  JoinBackgroundSync();
  if (syncFailed_.load()) throw EWriteError();
  while (::fsync(fd_) != 0)
    if (errno != EINTR) throw EWriteError();
}

void TFileStream::Close() {
  if (fd_ < 0) return;
  const bool flushed = FlushPending() && !failed_;
  JoinBackgroundSync();
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!flushed || !closed) throw EWriteError();
}

std::int32_t TFileStream::ReadBytes(void* buffer, std::int32_t count) {
  if (count <= 0 || fd_ < 0) return 0;
  if (!pending_.empty() && !FlushPending()) return 0;
  std::int32_t done = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(fd_, out + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::int32_t>(n);
  }
  return done;
}

std::int32_t TFileStream::WriteBytes(const void* buffer, std::int32_t count) {
  if (count <= 0 || fd_ < 0 || failed_) return 0;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  pending_.insert(pending_.end(), in, in + count);
  if (pending_.size() >= kWriteBufferSize && !FlushPending()) return 0;
  return count;
}

std::int64_t TFileStream::SeekPosition(std::int64_t offset, SeekOrigin origin) {
  if (fd_ < 0) throw EInvalidStreamOperation();
  if (!pending_.empty() && !FlushPending()) throw EWriteError();
  const int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                     : origin == SeekOrigin::Current ? SEEK_CUR
                                                     : SEEK_END;
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) throw EInvalidStreamOperation();
  return static_cast<std::int64_t>(at);
}

// ---- TAtomicFileStream

namespace {

// The named temporary files of unfinished streams, for RemoveTemporaryFiles: fixed slots, so
// that a signal handler can walk them without allocating or locking. A slot moves Free ->
// Filling -> Live -> Free in the thread that owns it; the handler takes Live -> Removing ->
// Removed, and a slot it is reading is never handed out again.
enum SlotState : int { kFree, kFilling, kLive, kRemoving, kRemoved };
constexpr std::size_t kSlots = 64;
constexpr std::size_t kSlotPathBytes = 4096;
struct TemporarySlot {
  std::atomic<int> State{kFree};
  char Path[kSlotPathBytes]{};
};
static_assert(std::atomic<int>::is_always_lock_free);
// constinit: zero pages of the program image, not 64 pages written at start.
constinit TemporarySlot temporarySlots[kSlots];

// Returns the slot, or -1 when the path is too long or every slot is taken (the file is then
// still removed by its stream, only not by a signal handler).
int RegisterTemporary(const std::string& path) {
  if (path.size() >= kSlotPathBytes) return -1;
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!temporarySlots[i].State.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(temporarySlots[i].Path, path.c_str(), path.size() + 1);
    temporarySlots[i].State.store(kLive);
    return static_cast<int>(i);
  }
  return -1;
}

void UnregisterTemporary(int& slot) {
  if (slot < 0) return;
  std::atomic<int>& state = temporarySlots[static_cast<std::size_t>(slot)].State;
  int expected = kLive;
  if (!state.compare_exchange_strong(expected, kFree)) {
    expected = kRemoved;
    state.compare_exchange_strong(expected, kFree);
  }
  slot = -1;
}

std::atomic<bool> unnamedAllowed{true};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string TemporaryPrefixFor(const std::string& finalPath) {
  const std::size_t slash = finalPath.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  return folder + "." + name + ".partial-";
}

// A name that mkostemp would choose, for linking an unnamed file (which mkostemp cannot do).
std::string RandomTemporaryName(const std::string& finalPath) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}() ^
                                      (static_cast<std::uint64_t>(::getpid()) << 32)};
  std::string name = TemporaryPrefixFor(finalPath);
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// An unnamed file is put in place through its /proc link (linking by descriptor alone needs a
// privilege); without /proc the named way is taken.
bool UnnamedFilesCanBeLinked() {
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

// An atomic file is synced before it takes its name: its data is written out as it grows. The
// browser's files live in memory, where there is nothing to write out (and no thread to do it).
#ifdef __EMSCRIPTEN__
constexpr bool kWriteBehind = false;
#else
constexpr bool kWriteBehind = true;
#endif
struct OpenedFileStream : TFileStream {
  OpenedFileStream(int fd, std::string path) : TFileStream(fd, std::move(path), kWriteBehind) {}
};

}  // namespace

void RemoveTemporaryFiles() noexcept {
  for (TemporarySlot& slot : temporarySlots) {
    int expected = kLive;
    if (!slot.State.compare_exchange_strong(expected, kRemoving)) continue;
    ::unlink(slot.Path);
    slot.State.store(kRemoved);
  }
}

void UseUnnamedTemporaryFiles(bool use) { unnamedAllowed.store(use); }

TAtomicFileStream::TAtomicFileStream(const std::string& finalPath) : finalPath_(finalPath) {
  if (unnamedAllowed.load() && UnnamedFilesCanBeLinked()) {
    // The mode is the usual one for a new file (umask applied); any failure (no O_TMPFILE in
    // this file system or kernel, no right to write) is left to the named way, which reports it
    // as before.
    const int fd = ::open(FolderOf(finalPath).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      unnamedFd_ = fd;
      file_ = std::make_unique<OpenedFileStream>(fd, finalPath);
      return;
    }
  }
  std::string name = TemporaryPrefixFor(finalPath) + "XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw EFCreateError(finalPath, ErrnoText(errno));
  // mkostemp makes the file private; the finished book should get the usual permissions.
  ::fchmod(fd, static_cast<mode_t>(0666 & ~CurrentUmask()));
  tempPath_ = name;
  file_ = std::make_unique<OpenedFileStream>(fd, tempPath_);
  slot_ = RegisterTemporary(tempPath_);
}

TAtomicFileStream::~TAtomicFileStream() {
  if (committed_) return;
  file_.reset();
  Discard();
}

std::int32_t TAtomicFileStream::ReadBytes(void* buffer, std::int32_t count) {
  return file_->ReadBytes(buffer, count);
}

std::int32_t TAtomicFileStream::WriteBytes(const void* buffer, std::int32_t count) {
  return file_->WriteBytes(buffer, count);
}

std::int64_t TAtomicFileStream::SeekPosition(std::int64_t offset, SeekOrigin origin) {
  return file_->SeekPosition(offset, origin);
}

void TAtomicFileStream::Commit() {
  if (committed_) return;
  committed_ = true;  // from here on Commit cleans up after itself
  try {
    file_->Sync();
    if (unnamedFd_ >= 0) LinkUnnamed();
    file_->Close();
  } catch (...) {
    file_.reset();  // an unnamed file goes with its descriptor
    Discard();
    throw;
  }
  if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
    const int err = errno;
    Discard();
    throw EFCreateError(finalPath_, ErrnoText(err));
  }
  UnregisterTemporary(slot_);
}

void TAtomicFileStream::LinkUnnamed() {
  // A link cannot replace a file: the data gets a brief temporary name first and is renamed over
  // the final one, so the older file stays until the new one is complete.
  const std::string fdLink = "/proc/self/fd/" + std::to_string(unnamedFd_);
  for (int attempt = 0;; ++attempt) {
    std::string name = RandomTemporaryName(finalPath_);
    if (::linkat(AT_FDCWD, fdLink.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      tempPath_ = std::move(name);
      slot_ = RegisterTemporary(tempPath_);
      return;
    }
    const int err = errno;
    if (err != EEXIST || attempt == 100) throw EFCreateError(finalPath_, ErrnoText(err));
  }
}

void TAtomicFileStream::Discard() {
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  UnregisterTemporary(slot_);
}

}  // namespace leafloom

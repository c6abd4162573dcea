#include "platform/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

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
  if (count <= 0 || position_ >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), bytes_.size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return static_cast<std::int32_t>(n);
}

std::int32_t TMemoryStream::WriteBytes(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  const std::size_t n = static_cast<std::size_t>(count);
  if (position_ + n > bytes_.size()) bytes_.resize(position_ + n);
  std::memcpy(bytes_.data() + position_, buffer, n);
  position_ += n;
  return count;
}

std::int64_t TMemoryStream::SeekPosition(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = static_cast<std::int64_t>(position_);
  if (origin == SeekOrigin::End) base = static_cast<std::int64_t>(bytes_.size());
  const std::int64_t target = base + offset;
  if (target < 0) throw EInvalidStreamOperation();
  position_ = static_cast<std::size_t>(target);
  return target;
}

// ---- TFileStream

namespace {
constexpr std::size_t kWriteBufferSize = 64 * 1024;
}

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

TFileStream::TFileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

TFileStream::~TFileStream() {
  if (fd_ >= 0) {
    FlushPending();
    ::close(fd_);
  }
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
  return true;
}

void TFileStream::Flush() {
  if (fd_ < 0) return;
  if (!FlushPending() || failed_) throw EWriteError();
}

void TFileStream::Close() {
  if (fd_ < 0) return;
  const bool flushed = FlushPending() && !failed_;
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
  const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) throw EInvalidStreamOperation();
  return static_cast<std::int64_t>(at);
}

// ---- TAtomicFileStream

namespace {

std::string TemporaryTemplateFor(const std::string& finalPath) {
  const std::size_t slash = finalPath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  return folder + "." + name + ".partial-XXXXXX";
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

TAtomicFileStream::TAtomicFileStream(const std::string& finalPath) : finalPath_(finalPath) {
  std::string name = TemporaryTemplateFor(finalPath);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw EFCreateError(finalPath, ErrnoText(errno));
  // mkostemp makes the file private; the finished book should get the usual permissions.
  ::fchmod(fd, static_cast<mode_t>(0666 & ~CurrentUmask()));
  tempPath_ = name;
  struct Opened : TFileStream {
    Opened(int f, std::string p) : TFileStream(f, std::move(p)) {}
  };
  file_ = std::make_unique<Opened>(fd, tempPath_);
}

TAtomicFileStream::~TAtomicFileStream() {
  if (!committed_) {
    file_.reset();
    ::unlink(tempPath_.c_str());
  }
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
  try {
    file_->Close();
  } catch (...) {
    ::unlink(tempPath_.c_str());
    committed_ = true;
    throw;
  }
  if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
    const int err = errno;
    ::unlink(tempPath_.c_str());
    committed_ = true;
    throw EFCreateError(finalPath_, ErrnoText(err));
  }
  committed_ = true;
}

}  // namespace leafloom

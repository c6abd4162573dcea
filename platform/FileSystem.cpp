/*
 * Opens files by descriptor and maps every failure to the platform's error kinds. FileReader owns
 * one descriptor from construction to destruction, and ReadWholeFile drains it in fixed chunks
 * until Read reports the end.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Errors.h"

namespace leafloom {

FileReader::FileReader(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) throw EFOpenError(path, ErrnoText(errno));
}

FileReader::~FileReader() { ::close(fd_); }

std::size_t FileReader::Read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A read cut short by a signal is tried again, so EINTR never reaches the caller.
    if (errno == EINTR) continue;
    // A folder opens but cannot be read: report it like any file that cannot be opened.
    throw EFOpenError(path_, ErrnoText(errno));
  }
}

void FileReader::Rewind() {
  // lseek returns the new offset, so anything but 0 means the rewind failed.
  if (::lseek(fd_, 0, SEEK_SET) != 0) throw EFOpenError(path_, ErrnoText(errno));
}

std::size_t FileReader::SizeHint() const {
  struct stat info {};
  // Pipes and other streams report no positive size and give 0, which only skips the reserve in
  // ReadWholeFile.
  return ::fstat(fd_, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

bool FileReader::Regular() const {
  struct stat info {};
  return ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
}

std::string ReadWholeFile(const std::string& path) {
  FileReader file(path);
  std::string content;
  content.reserve(file.SizeHint());
  char buffer[65536];
  while (const std::size_t n = file.Read(buffer, sizeof buffer)) content.append(buffer, n);
  return content;
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) throw EInOutError(EInOutError::CodeForErrno(errno));
}

}  // namespace leafloom

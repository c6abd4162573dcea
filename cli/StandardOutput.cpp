/*
 * Stages a GIF for standard output in a fresh mkdtemp folder whose names the interrupt handler
 * also holds; Send streams the finished file out, and Discard, also run by the destructor,
 * unregisters and removes file and folder.
 */
#include "cli/StandardOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "cli/Signals.h"
#include "platform/Errors.h"

namespace leafloom::cli {

StandardOutputFile::~StandardOutputFile() { Discard(); }

std::string StandardOutputFile::Start() {
  // A second Start leaves no earlier folder behind.
  Discard();
  const char* tmp = std::getenv("TMPDIR");
  const std::string parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string folder = parent + "/leafloom-cli-XXXXXX";
  // mkdtemp fills in the X's in place, hence the writable buffer.
  if (::mkdtemp(folder.data()) == nullptr)
    throw Exception("Cannot create a temporary folder in \"" + parent + "\". " + ErrnoText(errno));
  folder_ = folder;
  file_ = folder_ + "/standard-output.gif";
  RemoveOnInterrupt(file_, folder_);
  return file_;
}

void StandardOutputFile::Send() {
  const int in = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw EFOpenError(file_, ErrnoText(errno));
  // Open, the file needs no name: nothing is left behind whatever happens next.
  Discard();
  // One-mebibyte chunks; reads and writes retry on EINTR, and a short write resumes at the first
  // byte not yet sent.
  std::vector<char> buffer(std::size_t{1} << 20);
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    for (ssize_t at = 0; at < n && !failed;) {
      const ssize_t written = ::write(STDOUT_FILENO, buffer.data() + at, n - at);
      if (written > 0)
        at += written;
      else if (written < 0 && errno != EINTR)
        failed = true;
    }
    if (failed) break;
  }
  ::close(in);
  if (failed) throw EWriteError();
}

void StandardOutputFile::Discard() {
  if (folder_.empty()) return;
  // The handler's names are dropped first, so an interrupt from here on touches no path this
  // object is letting go of.
  RemoveOnInterrupt("", "");
  ::unlink(file_.c_str());
  ::rmdir(folder_.c_str());
  folder_.clear();
  file_.clear();
}

}  // namespace leafloom::cli

#include "platform/Errors.h"

#include <cerrno>
#include <cstring>

namespace leafloom {

std::string EInOutError::MessageFor(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

int EInOutError::CodeForErrno(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case ENOTDIR:
      return 5;
    case ENOENT:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case ENOSPC:
    case EDQUOT:
      return 101;
    default:
      return err;
  }
}

void RaiseGifError(const std::string& message) { throw GIFException(message); }

std::string ErrnoText(int err) {
  char buffer[256];
#ifdef __EMSCRIPTEN__
  // The browser build's C library has only the POSIX strerror_r, which fills the buffer.
  if (strerror_r(err, buffer, sizeof buffer) != 0) return "Unknown error " + std::to_string(err);
  return buffer;
#else
  // The GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(err, buffer, sizeof buffer);
  return text;
#endif
}

}  // namespace leafloom

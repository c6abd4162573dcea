#pragma once
// The error kinds of the platform layer. Every failure a user can cause is one of these,
// carrying the exact text that the front ends show.

#include <stdexcept>
#include <string>

namespace leafloom {

/// Base of every error the system raises on purpose.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// "Range check error": a value outside the range of its field or array.
class ERangeError : public Exception {
 public:
  ERangeError() : Exception("Range check error") {}
  using Exception::Exception;
};

/// "Arithmetic overflow": an integer operation that would wrap.
class EIntOverflow : public Exception {
 public:
  EIntOverflow() : Exception("Arithmetic overflow") {}
  using Exception::Exception;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

/// "Stream write error": the all-or-fail write could not place every byte.
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
  using EStreamError::EStreamError;
};

/// "Stream read error": the all-or-fail read could not fill the buffer.
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
  using EStreamError::EStreamError;
};

/// "Invalid stream operation": the stream does not support the call.
class EInvalidStreamOperation : public EStreamError {
 public:
  EInvalidStreamOperation() : EStreamError("Invalid stream operation") {}
};

/// "Cannot create file "%s". %s"
class EFCreateError : public EStreamError {
 public:
  EFCreateError(const std::string& path, const std::string& reason)
      : EStreamError("Cannot create file \"" + path + "\". " + reason) {}
};

/// "Cannot open file "%s". %s"
class EFOpenError : public EStreamError {
 public:
  EFOpenError(const std::string& path, const std::string& reason)
      : EStreamError("Cannot open file \"" + path + "\". " + reason) {}
};

/// "List index out of bounds (%d)"
class EListError : public Exception {
 public:
  explicit EListError(long long index)
      : Exception("List index out of bounds (" + std::to_string(index) + ")") {}
};

/// Conversion failures: "Cannot assign a %s to a %s", "'%s' is not a valid integer value".
class EConvertError : public Exception {
 public:
  using Exception::Exception;
  static EConvertError CannotAssign(const std::string& source, const std::string& target) {
    return EConvertError("Cannot assign a " + source + " to a " + target);
  }
  static EConvertError NotAnInteger(const std::string& text) {
    return EConvertError("'" + text + "' is not a valid integer value");
  }
};

class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

/// For example "Scan line index out of range".
class EInvalidGraphicOperation : public Exception {
 public:
  using Exception::Exception;
};

/// "Out of system resources", or the system's own text for the failure.
class EOutOfResources : public Exception {
 public:
  EOutOfResources() : Exception("Out of system resources") {}
  using Exception::Exception;
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
  using Exception::Exception;
};

/// "Abstract Error": a call of an operation that the class leaves abstract.
class EAbstractError : public Exception {
 public:
  EAbstractError() : Exception("Abstract Error") {}
};

/// I/O failures by platform code: 2 "File not found", 3 "Invalid filename", 4 "Too many open
/// files", 5 "File access denied", 100 "Read beyond end of file", 101 "Disk full",
/// 106 "Invalid numeric input", any other "I/O error %d".
class EInOutError : public Exception {
 public:
  explicit EInOutError(int code) : Exception(MessageFor(code)), code_(code) {}
  int ErrorCode() const { return code_; }
  static std::string MessageFor(int code);
  /// The platform code for a Linux errno value: EACCES/EPERM/EROFS/EEXIST/ENOTDIR 5, ENOENT 3,
  /// EMFILE/ENFILE 4, ENOSPC/EDQUOT 101; other values are passed through.
  static int CodeForErrno(int err);

 private:
  int code_;
};

/// The error kind of the GIF document, writer and colour reduction.
class GIFException : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};

/// Raises GIFException with the message; the GIF code raises its errors through it.
[[noreturn]] void RaiseGifError(const std::string& message);

/// The platform's reason text for an errno value (strerror).
std::string ErrnoText(int err);

}  // namespace leafloom

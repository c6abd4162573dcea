#pragma once
// Test fixtures: a temporary folder removed with its content, and a stream that fails on demand.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Stream.h"

namespace leafloom::testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  /// Path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  /// Writes bytes to a file below the folder and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  /// Names of the entries of a folder below (or at) the temporary folder, sorted.
  std::vector<std::string> List(const std::string& sub = "") const;

 private:
  std::string path_;
};

/// Names of the entries of any folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);

/// Takes the first `capacity` bytes written and then no more, the way a full disk does.
class FailingStream : public TStream {
 public:
  explicit FailingStream(std::int64_t capacity) : capacity_(capacity) {}
  std::int32_t ReadBytes(void*, std::int32_t) override { return 0; }
  std::int32_t WriteBytes(const void* buffer, std::int32_t count) override;
  std::int64_t SeekPosition(std::int64_t offset, SeekOrigin origin) override;
  const std::vector<std::uint8_t>& Written() const { return written_; }

 private:
  std::int64_t capacity_;
  std::vector<std::uint8_t> written_;
};

}  // namespace leafloom::testsupport

#pragma once
// A file written before its name is settled: it starts as a temporary file in the folder of the
// name it is expected to take, and takes its final name (that one or another) only on Commit.
// When the expected folder does not take a file, the bytes wait in memory, and the failure is
// reported when the final file is created, as writing a whole file there would report it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace leafloom {

class TAtomicFileStream;
class TMemoryStream;
class TStream;

class PendingFile {
 public:
  explicit PendingFile(const std::string& expectedPath);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  /// Appends the bytes. Raises EWriteError when the file does not take them.
  void Write(std::span<const std::uint8_t> bytes);
  /// Bytes written so far.
  std::int64_t Size() const { return size_; }
  /// Puts the file under `finalPath` (copying it when that is not the expected path), its first
  /// bytes replaced by `head`. Raises the file errors of TAtomicFileStream with the final path.
  /// Without Commit nothing is left.
  void Commit(const std::string& finalPath, std::span<const std::uint8_t> head = {});

 private:
  std::string expectedPath_;
  std::unique_ptr<TAtomicFileStream> file_;
  std::unique_ptr<TMemoryStream> memory_;  // when the file could not be created
  TStream* out_ = nullptr;
  std::int64_t size_ = 0;
};

}  // namespace leafloom

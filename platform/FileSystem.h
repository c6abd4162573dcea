#pragma once
// Whole-file reading and folders, with the platform's error texts.

#include <cstddef>
#include <string>

namespace leafloom {

/// The whole content of a file, opened so that others may still read it.
/// Raises EFOpenError ("Cannot open file "%s". %s") with the reason from strerror.
std::string ReadWholeFile(const std::string& path);

/// A file read in pieces, from its start to its end, opened so that others may still read it.
/// Raises EFOpenError as ReadWholeFile does, on opening and on every read.
class FileReader {
 public:
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  /// Up to `size` bytes into `buffer`; 0 only at the end of the file.
  std::size_t Read(char* buffer, std::size_t size);
  /// Reads from the start again.
  void Rewind();
  /// The size the file had when it was opened, or 0 when unknown.
  std::size_t SizeHint() const;
  /// True for a regular file, which can be read again from its start (a pipe cannot).
  bool Regular() const;

 private:
  std::string path_;
  int fd_;
};

/// True when path names an existing folder.
bool FolderExists(const std::string& path);

/// Creates one folder level; its parent must exist. Raises EInOutError by platform code.
void CreateFolder(const std::string& path);

}  // namespace leafloom

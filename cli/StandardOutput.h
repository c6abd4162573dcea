#pragma once
// A GIF sent to standard output. Its header is written last, over the start of the file, so the
// whole file must be complete before its first byte can go out: it is written as any other GIF,
// into a private temporary folder, then copied to standard output and removed.

#include <string>

namespace leafloom::cli {

class StandardOutputFile {
 public:
  StandardOutputFile() = default;
  ~StandardOutputFile();
  StandardOutputFile(const StandardOutputFile&) = delete;
  StandardOutputFile& operator=(const StandardOutputFile&) = delete;

  /// Makes the temporary folder ($TMPDIR, else /tmp) and returns the path to write the GIF to.
  /// Raises Exception when the folder cannot be made.
  std::string Start();
  /// Whether path is the file Start gave.
  bool Holds(const std::string& path) const { return !file_.empty() && path == file_; }
  /// Copies the complete file to standard output and removes it. Raises EWriteError ("Stream
  /// write error") when standard output does not take every byte (a closed pipe, a full disk).
  void Send();
  /// Removes what is left of the temporary folder.
  void Discard();

 private:
  std::string folder_;
  std::string file_;
};

}  // namespace leafloom::cli

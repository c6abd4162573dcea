/*
 * Gives each test a fresh mkdtemp folder that is removed with its content, helpers to write and
 * list files in it, and a stream that keeps only a fixed number of bytes.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/Errors.h"

namespace leafloom::testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "leafloom-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the string's own buffer is passed.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are only collected, so the destructor never throws; each folder gets owner rights
  // before the iterator steps into it.
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  // The iterator yields only entries below the root, so the root is opened up on its own.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  const std::string path = File(name);
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

std::vector<std::string> TempDir::List(const std::string& sub) const {
  return ListFolder(sub.empty() ? path_ : File(sub));
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::int32_t FailingStream::WriteBytes(const void* buffer, std::int32_t count) {
  // With capacity 10, 8 bytes kept and 5 asked, room is 2: two bytes are kept and 2 returned; once
  // full, every write returns 0.
  const std::int64_t room =
      std::max<std::int64_t>(0, capacity_ - static_cast<std::int64_t>(written_.size()));
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(room, count));
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  written_.insert(written_.end(), bytes, bytes + n);
  return n;
}

std::int64_t FailingStream::SeekPosition(std::int64_t offset, SeekOrigin origin) {
  // Only the position query is answered; any real seek throws.
  if (origin == SeekOrigin::Current && offset == 0)
    return static_cast<std::int64_t>(written_.size());
  throw EInvalidStreamOperation();
}

}  // namespace leafloom::testsupport

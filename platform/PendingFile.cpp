/*
 * Holds a file's bytes until its final name is known, then puts them under that name with an
 * optional replacement head. Writes go through out_, which points either at an atomic temporary
 * file beside the expected path or, when that cannot be created, at a memory buffer.
 */
#include "platform/PendingFile.h"

#include <vector>

#include "platform/Errors.h"
#include "platform/Stream.h"

namespace leafloom {

PendingFile::PendingFile(const std::string& expectedPath) : expectedPath_(expectedPath) {
  try {
    file_ = std::make_unique<TAtomicFileStream>(expectedPath);
    out_ = file_.get();
  } catch (const EFCreateError&) {
    // The final name may yet turn out to be another one; a failure to create that one is
    // reported on Commit.
    memory_ = std::make_unique<TMemoryStream>();
    out_ = memory_.get();
  }
}

PendingFile::~PendingFile() = default;

// An empty span writes nothing; size_ grows only after WriteBuffer has taken every byte.
void PendingFile::Write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  out_->WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  size_ += static_cast<std::int64_t>(bytes.size());
}

void PendingFile::Commit(const std::string& finalPath, std::span<const std::uint8_t> head) {
  const auto headBytes = static_cast<std::int32_t>(head.size());
  // Same path: the head overwrites the first bytes in place and the temporary file itself is
  // committed.
  if (file_ && finalPath == expectedPath_) {
    if (headBytes > 0) {
      file_->SetPosition(0);
      file_->WriteBuffer(head.data(), headBytes);
    }
    file_->Commit();
    file_.reset();
    return;
  }
  TAtomicFileStream target(finalPath);
  if (headBytes > 0) target.WriteBuffer(head.data(), headBytes);
  if (memory_) {
    const std::vector<std::uint8_t>& bytes = memory_->Bytes();
    // The first headBytes of the written data are skipped, because head replaces them.
    target.WriteBuffer(bytes.data() + headBytes,
                       static_cast<std::int32_t>(bytes.size()) - headBytes);
  } else {
    file_->SetPosition(headBytes);
    std::vector<std::uint8_t> chunk(1 << 16);
    for (;;) {
      const std::int32_t n =
          file_->ReadBytes(chunk.data(), static_cast<std::int32_t>(chunk.size()));
      if (n <= 0) break;
      target.WriteBuffer(chunk.data(), n);
    }
  }
  target.Commit();
  // Dropping the uncommitted expected-path stream removes its temporary file.
  file_.reset();
}

}  // namespace leafloom

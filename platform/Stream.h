#pragma once
// Byte streams: the plain write returns how much was taken, the all-or-fail write raises.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace leafloom {

enum class SeekOrigin { Begin, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  /// Reads up to count bytes; returns how many were read (0 at the end).
  virtual std::int32_t ReadBytes(void* buffer, std::int32_t count) = 0;
  /// The plain write: returns how many bytes the stream took, which may be fewer than count.
  virtual std::int32_t WriteBytes(const void* buffer, std::int32_t count) = 0;
  /// Moves the position; returns the new position.
  virtual std::int64_t SeekPosition(std::int64_t offset, SeekOrigin origin) = 0;

  /// The all-or-fail write: raises EWriteError ("Stream write error") unless every byte is taken.
  void WriteBuffer(const void* buffer, std::int32_t count);
  /// The all-or-fail read: raises EReadError ("Stream read error") unless count bytes arrive.
  void ReadBuffer(void* buffer, std::int32_t count);

  std::int64_t Position() { return SeekPosition(0, SeekOrigin::Current); }
  void SetPosition(std::int64_t position) { SeekPosition(position, SeekOrigin::Begin); }
  std::int64_t Size();
};

/// A growable stream in memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::int32_t ReadBytes(void* buffer, std::int32_t count) override;
  std::int32_t WriteBytes(const void* buffer, std::int32_t count) override;
  std::int64_t SeekPosition(std::int64_t offset, SeekOrigin origin) override;

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t> TakeBytes() {
    position_ = 0;
    return std::move(bytes_);
  }
  void Clear() {
    bytes_.clear();
    position_ = 0;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  // 64 bits on every target: a seek past what a 32-bit size_t holds must not wrap onto bytes
  // already written.
  std::int64_t position_ = 0;
};

/// A file opened through the platform, with a write buffer so that small writes stay cheap.
class TFileStream : public TStream {
 public:
  enum class Mode {
    CreateExclusive,  ///< create or empty the file, held for reading and writing
    OpenRead,         ///< open an existing file for reading; others may read too
  };
  /// Raises EFCreateError ("Cannot create file "%s". %s") or EFOpenError ("Cannot open file ...").
  TFileStream(const std::string& path, Mode mode);
  ~TFileStream() override;

  std::int32_t ReadBytes(void* buffer, std::int32_t count) override;
  std::int32_t WriteBytes(const void* buffer, std::int32_t count) override;
  std::int64_t SeekPosition(std::int64_t offset, SeekOrigin origin) override;

  /// Writes out buffered bytes; raises EWriteError when the file does not take them all.
  void Flush();
  /// Flushes and waits until the data is on the medium (fsync); raises EWriteError when it
  /// cannot be.
  void Sync();
  /// Flushes and closes; raises EWriteError when the last bytes cannot be written.
  void Close();
  const std::string& Path() const { return path_; }

 protected:
  /// Takes over an open descriptor. With `writeBehind`, the system is asked to start writing
  /// the data out every megabyte, and a helper thread syncs what is written every few
  /// megabytes, so that a later Sync has little left to wait for.
  TFileStream(int fd, std::string path, bool writeBehind = false);

 private:
  bool FlushPending();
  void StartBackgroundSync();
  /// Waits for the helper's sync, if one is running.
  void JoinBackgroundSync();

  int fd_ = -1;
  std::string path_;
  std::vector<std::uint8_t> pending_;
  bool failed_ = false;
  bool writeBehind_ = false;
  std::size_t unstartedBytes_ = 0;  // written since writing out was last started
  std::size_t unsyncedBytes_ = 0;   // written since the helper last started a sync
  std::thread syncer_;
  std::atomic<bool> syncing_{false};
  // The helper's sync failed: the system reports a write error to one sync only, so Sync must
  // hear of it from here.
  std::atomic<bool> syncFailed_{false};
};

/// Writes a file under no name or a temporary one in the target's folder and puts it in place
/// only when Commit succeeds, so that a failed or interrupted write never leaves a truncated file
/// under the final name and never destroys an older file of that name. Where the file system
/// allows, the file has no name until Commit (O_TMPFILE): even a killed process or a power cut
/// leaves nothing behind. Elsewhere it is a hidden ".NAME.partial-XXXXXX" beside the target,
/// removed without Commit, and by RemoveTemporaryFiles.
class TAtomicFileStream : public TStream {
 public:
  /// Raises EFCreateError with the final path when the temporary file cannot be created.
  explicit TAtomicFileStream(const std::string& finalPath);
  ~TAtomicFileStream() override;

  std::int32_t ReadBytes(void* buffer, std::int32_t count) override;
  std::int32_t WriteBytes(const void* buffer, std::int32_t count) override;
  std::int64_t SeekPosition(std::int64_t offset, SeekOrigin origin) override;

  /// Flushes, syncs the data to the medium and then gives it the final name, so that after a
  /// crash the name holds the older file or the whole new one. Raises EWriteError when the data
  /// cannot be written, EFCreateError (final path) when it cannot take its name; nothing of the
  /// new file is left then.
  void Commit();
  const std::string& FinalPath() const { return finalPath_; }
  /// The named temporary file; empty when the file has no name.
  const std::string& TemporaryPath() const { return tempPath_; }

 private:
  void LinkUnnamed();
  void Discard();

  std::string finalPath_;
  std::string tempPath_;
  int unnamedFd_ = -1;  // the file while it has no name (owned by file_)
  int slot_ = -1;       // its place in the list RemoveTemporaryFiles works through
  std::unique_ptr<TFileStream> file_;
  bool committed_ = false;
};

/// Removes the named temporary files of every unfinished TAtomicFileStream of the process.
/// Async-signal-safe (no allocation, no locks): meant for a handler that then ends the process.
/// Files without a name need nothing: they vanish with the process.
void RemoveTemporaryFiles() noexcept;

/// For tests: false makes the streams opened from then on use named temporary files, as on file
/// systems without unnamed ones; true (the default) uses unnamed ones where possible.
void UseUnnamedTemporaryFiles(bool use);

}  // namespace leafloom

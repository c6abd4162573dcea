#pragma once
// Writing a GIF file frame by frame, keeping nothing of a frame once it is written: the logical
// screen and the version depend on every frame, so the header is written last, over a
// placeholder at the start of the file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/Types.h"

namespace leafloom {

class TGIFDocument;
class TGIFSubImage;
class TStream;
class TAtomicFileStream;
class TMemoryStream;

/// The part of a frame that follows its extensions, encoded ahead of writing, with what the
/// file's header needs to know of the frame.
struct TGIFEncodedImage {
  /// Descriptor, local table and image data; empty for a blank frame.
  std::vector<std::uint8_t> Bytes;
  /// The version the frame needs apart from its extensions.
  GIFFormatVersion Version = Version87a;
  /// Index bits of the local table (0 when it has no entries).
  std::int32_t IndexBits = 0;
  /// Bytes of the local table, which follows the 10-byte descriptor (0 when it has none).
  std::int32_t TableBytes = 0;
  /// Right and bottom edges of the frame on the logical screen.
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
};

/// Encodes what TGIFSubImage::SaveToStream writes after the extensions. Returns false, leaving
/// `image` unspecified, when those bytes would depend on the other frames of the document (a
/// frame with pixels but no local table is coded with the whole document's index bits).
bool EncodeFrameImage(TGIFSubImage& frame, TGIFEncodedImage& image);

/// Writes the same bytes as a TGIFDocument without a global table whose frames are appended in
/// this order, through a temporary file that takes its final name only on Commit. Sharing the
/// first table makes the first frame's table the global one, and leaves out the local table
/// of every frame whose table is the same.
class TGIFStreamWriter {
 public:
  /// Starts the file in the folder of `expectedPath`. When it cannot be created there, the
  /// frames are held in memory and Commit raises what creating the final file raises.
  explicit TGIFStreamWriter(const std::string& expectedPath, bool shareFirstTable = false);
  ~TGIFStreamWriter();
  TGIFStreamWriter(const TGIFStreamWriter&) = delete;
  TGIFStreamWriter& operator=(const TGIFStreamWriter&) = delete;

  /// A blank frame of a private document: the extensions appended to it are written in front
  /// of the next frame's image, then dropped.
  TGIFSubImage& NextFrameExtensions() { return *carrier_; }
  /// Writes the pending extensions and the frame's image. Raises EWriteError when the file does
  /// not take the bytes.
  void AppendFrame(const TGIFEncodedImage& image);
  std::int32_t FrameCount() const { return frames_; }
  /// The size the file would have, complete, with this frame and `extensionBytes` of pending
  /// extensions appended.
  std::int64_t FileSizeWith(const TGIFEncodedImage& image, std::int64_t extensionBytes) const;
  /// The same for the first frame of a new file.
  static std::int64_t FirstFileSize(const TGIFEncodedImage& image, std::int64_t extensionBytes,
                                    bool shareFirstTable);

  /// Writes the trailer and the header, and puts the file under `finalPath` (copying it when
  /// that is not the expected path). Raises "Unsupported GIF version" without frames, and the
  /// file errors of TAtomicFileStream with the final path. Without Commit nothing is left.
  void Commit(const std::string& finalPath);

 private:
  std::vector<std::uint8_t> HeaderBytes() const;
  /// Whether the frame's local table is left out in favour of the global one.
  bool UsesGlobalTable(const TGIFEncodedImage& image) const;
  void Write(const void* bytes, std::size_t count);

  std::string expectedPath_;
  std::unique_ptr<TAtomicFileStream> file_;
  std::unique_ptr<TMemoryStream> memory_;  // when the file could not be created
  TStream* out_ = nullptr;
  std::unique_ptr<TGIFDocument> host_;
  TGIFSubImage* carrier_ = nullptr;
  std::int32_t frames_ = 0;
  GIFFormatVersion version_ = NoVersion;
  std::int32_t indexBits_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  const bool shareFirstTable_;
  std::vector<std::uint8_t> globalTable_;
  std::int32_t globalBits_ = 0;
  std::int64_t size_ = 0;
};

}  // namespace leafloom

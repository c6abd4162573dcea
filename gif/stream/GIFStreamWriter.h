#pragma once
// Writing a GIF file frame by frame from stream records, keeping nothing of a frame once it is
// written: the logical screen and the version depend on every frame, so the header is written
// last, over a placeholder at the start of the file.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gif/stream/Records.h"

namespace leafloom {

class PendingFile;
class TMemoryStream;

/// An image record coded ahead of writing (on any thread): its place, its table and its image
/// data, with what the file's header needs to know of it.
struct TGIFEncodedImage {
  ImagePlacement Place;
  std::vector<ColorTriple> Table;
  bool SortedTable = false;
  /// Minimum code size, code sub-blocks and terminator; empty for a blank frame.
  std::vector<std::uint8_t> Data;

  /// A frame of no pixels writes no image at all.
  bool Blank() const { return Data.empty(); }
  /// The version the image needs apart from its extensions.
  GIFFormatVersion Version() const { return SortedTable ? Version89a : Version87a; }
  ColorTableRecord TableRecord() const { return ColorTableRecord{Table, SortedTable}; }
  /// Index bits of the table (0 when it has no entries).
  std::int32_t IndexBits() const { return TableRecord().IndexBits(); }
  /// Descriptor, table and image data, as written with the table.
  std::int64_t StreamBytes() const;
};

/// Codes the record's image data into `image` (whose buffers are reused) and copies its place
/// and table. A record of no pixels gives a blank image. Raises what WriteImage raises.
void EncodeImage(const ImageRecord& record, TGIFEncodedImage& image);

/// Writes the bytes of a document without a global table whose frames carry these records, in
/// this order, through a temporary file that takes its final name only on Commit. Sharing the
/// first table makes the first frame's table the global one, and leaves out the local table of
/// every frame whose table is written the same.
class TGIFStreamWriter {
 public:
  /// Starts the file in the folder of `expectedPath`. When it cannot be created there, the
  /// frames are held in memory and Commit raises what creating the final file raises.
  explicit TGIFStreamWriter(const std::string& expectedPath, bool shareFirstTable = false);
  ~TGIFStreamWriter();
  TGIFStreamWriter(const TGIFStreamWriter&) = delete;
  TGIFStreamWriter& operator=(const TGIFStreamWriter&) = delete;

  /// Writes the extensions and then the frame's image. Raises EWriteError when the file does
  /// not take the bytes.
  void AppendFrame(std::span<const ExtensionRecord> extensions, const TGIFEncodedImage& image);
  std::int32_t FrameCount() const { return frames_; }
  /// The size the file would have, complete, with this frame and `extensionBytes` of
  /// extensions appended.
  std::int64_t FileSizeWith(const TGIFEncodedImage& image, std::int64_t extensionBytes) const;
  /// The same for the first frame of a new file.
  static std::int64_t FirstFileSize(const TGIFEncodedImage& image, std::int64_t extensionBytes);

  /// Writes the trailer and the header, and puts the file under `finalPath` (copying it when
  /// that is not the expected path). Raises "Unsupported GIF version" without frames, and the
  /// file errors of TAtomicFileStream with the final path. Without Commit nothing is left.
  void Commit(const std::string& finalPath);

 private:
  /// Whether the frame's local table is left out in favour of the global one.
  bool UsesGlobalTable(const TGIFEncodedImage& image) const;
  void Write(const std::vector<std::uint8_t>& bytes);

  std::unique_ptr<PendingFile> file_;
  std::unique_ptr<TMemoryStream> frame_;  // one frame's bytes, written to out_ in one piece
  std::int32_t frames_ = 0;
  GIFFormatVersion version_ = NoVersion;
  std::int32_t indexBits_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  const bool shareFirstTable_;
  std::vector<ColorTriple> globalTable_;
  std::int64_t size_ = 0;
};

/// Bytes the extensions take in the stream.
std::int64_t ExtensionBytes(std::span<const ExtensionRecord> extensions);

}  // namespace leafloom

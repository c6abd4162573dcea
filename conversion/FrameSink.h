#pragma once
// Where the book converter puts finished frames, one file at a time. The converter decides
// pages, volumes and file names; a sink only builds the file it is given frames for.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gif/document/DocumentSettings.h"
#include "gif/screen/OptimizeLevel.h"

namespace leafloom {

struct EncodedPage;
class TGIFDocument;
class TGIFStreamWriter;
class TGraphic;

class IFrameSink {
 public:
  virtual ~IFrameSink() = default;
  /// Whether pages must reach AppendPage with their encoded image; otherwise they bring the
  /// drawn raster.
  virtual bool WantsEncodedPages() const = 0;
  /// Whether pages must reach AppendPage with their indices and table (EncodedPage::Indexed).
  virtual bool WantsIndexedPages() const { return false; }
  /// Appends the page as the next frame of the open file, opening one when there is none; its
  /// final name is expected to be `expectedPath` (the name Commit gets may yet differ).
  virtual void AppendPage(EncodedPage& page, const std::string& expectedPath) = 0;
  /// Frames of the open file.
  virtual std::int32_t FrameCount() const = 0;
  /// The size the open file (or a new one) would have, complete, with the page appended.
  virtual std::int64_t FileSizeWith(EncodedPage& page) const = 0;
  /// Completes the open file under `path`; nothing is open afterwards. Raises the file errors,
  /// and then leaves any older file of that name as it was.
  virtual void Commit(const std::string& path) = 0;
  /// Drops the open file without leaving anything of it behind.
  virtual void Discard() = 0;
};

/// Appends every page to a TGIFDocument through its own import and writes the document whole:
/// works for every setting, including those where a frame's bytes depend on the others.
class DocumentFrameSink : public IFrameSink {
 public:
  /// `optimize`: each file is optimised in place once written (its size limit then counts the
  /// bytes before).
  DocumentFrameSink(const TGIFDocumentSettings& settings, std::int32_t seconds,
                    std::optional<OptimizeLevel> optimize = std::nullopt);
  ~DocumentFrameSink() override;
  bool WantsEncodedPages() const override { return false; }
  void AppendPage(EncodedPage& page, const std::string& expectedPath) override;
  std::int32_t FrameCount() const override;
  /// Saves the document with the page to memory: a cost that grows with the volume.
  std::int64_t FileSizeWith(EncodedPage& page) const override;
  void Commit(const std::string& path) override;
  void Discard() override;

 private:
  const TGIFDocumentSettings settings_;
  const std::int32_t seconds_;
  const std::optional<OptimizeLevel> optimize_;
  std::unique_ptr<TGIFDocument> document_;
};

/// Writes each encoded frame as soon as it arrives and keeps nothing of it, so memory does not
/// grow with the number of pages. Gives the bytes the document would give when every frame
/// carries a table of its own (SupportsSettings).
class StreamFrameSink : public IFrameSink {
 public:
  /// `shareFirstTable`: the first frame's table becomes the file's global table, and frames
  /// with the same table carry none of their own.
  explicit StreamFrameSink(std::int32_t seconds, bool shareFirstTable = false);
  ~StreamFrameSink() override;
  /// Whether these settings give every frame a colour table of its own.
  static bool SupportsSettings(const TGIFDocumentSettings& settings);
  bool WantsEncodedPages() const override { return true; }
  void AppendPage(EncodedPage& page, const std::string& expectedPath) override;
  std::int32_t FrameCount() const override;
  std::int64_t FileSizeWith(EncodedPage& page) const override;
  void Commit(const std::string& path) override;
  void Discard() override;

 private:
  const std::int32_t seconds_;
  const bool shareFirstTable_;
  // The bytes of the extensions every first frame and every later frame carries.
  const std::int64_t firstExtensionBytes_;
  const std::int64_t laterExtensionBytes_;
  std::unique_ptr<TGIFStreamWriter> writer_;
};

/// Appends the page as a frame showing for `seconds`; the first frame of a document also gets
/// the loop-for-ever block. Returns the frame's index.
std::int32_t AddPageFrame(TGIFDocument& document, const TGraphic& page, std::int32_t seconds);

/// The frame delay in hundredths of a second: seconds x 100 taken to its low 16 bits.
std::uint16_t FrameDelayFor(std::int32_t seconds);

}  // namespace leafloom

#pragma once
// Writes each page as an optimised frame as it arrives: the optimiser crops it to what changed
// since the page before and codes it with the shortest table, and the file grows frame by
// frame, so memory stays that of two screens whatever the book.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/FrameSink.h"
#include "gif/screen/FrameImport.h"
#include "gif/screen/Optimizer.h"
#include "platform/Stream.h"

namespace leafloom {

class PendingFile;

class OptimizingFrameSink : public IFrameSink {
 public:
  /// `laterColors`: pages may draw colours the first page does not (a palette made per page);
  /// the file's global table then keeps room for them, and its head is settled at Commit.
  OptimizingFrameSink(std::int32_t seconds, OptimizeLevel level, bool laterColors = false);
  ~OptimizingFrameSink() override;
  bool WantsEncodedPages() const override { return false; }
  bool WantsIndexedPages() const override { return true; }
  void AppendPage(EncodedPage& page, const std::string& expectedPath) override;
  /// Frames of the open file (pages that repeat the one before share its frame).
  std::int32_t FrameCount() const override;
  /// Codes the page's frame, which AppendPage then takes as it is.
  std::int64_t FileSizeWith(EncodedPage& page) const override;
  void Commit(const std::string& path) override;
  void Discard() override;

 private:
  /// The step that adds the page to the open file, worked out once per page and file.
  GIFOptimizer::Step& Prepared(const EncodedPage& page) const;
  /// Moves what the optimiser has written into the file.
  void Drain();

  const std::uint16_t delay_;
  const OptimizeLevel level_;
  const bool laterColors_;
  // The open file: the optimiser writes into buffer_, which the file takes page by page. The
  // optimiser starts with the first page asked about, before the file's name is known.
  mutable TMemoryStream buffer_;
  mutable std::unique_ptr<GIFOptimizer> optimizer_;
  std::unique_ptr<PendingFile> file_;
  /// The page's indices as indices into the optimiser's global colours, into the prepared
  /// page; false when the page draws a colour outside them.
  bool ToGlobalIndices(const IndexedImage& image) const;
  /// Gives the page's colours that have no global index one, where the table has room; false
  /// when one is left without.
  bool AddPageColors(const IndexedImage& image) const;

  // The page last prepared for the open file, as global indices or as a screen of colours, and
  // its step.
  struct PreparedPage {
    bool Present = false;
    std::int64_t Number = 0;
    bool Indexed = false;
    std::vector<std::uint8_t> GlobalIndices;
    std::vector<ScreenPixel> Screen;
    GIFOptimizer::Step Step;
  };
  mutable PreparedPage prepared_;
  // The page's table that the index map below was made for, and the map: each index's global
  // index, and whether it has one.
  mutable std::vector<ColorTriple> mappedTable_;
  mutable bool mapped_ = false;
  mutable std::array<std::uint8_t, 256> toGlobal_{};
  mutable std::array<std::uint8_t, 256> unmapped_{};
};

}  // namespace leafloom

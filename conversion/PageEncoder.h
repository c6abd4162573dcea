#pragma once
// One page from text to what its frame needs: drawing, and for a sink that writes frame by frame
// also colour reduction, import and compression, everything about a page that does not depend
// on the other pages. Each worker thread owns one, with its own raster and font face.

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "conversion/ConversionHost.h"
#include "gif/GIFStreamWriter.h"
#include "platform/Bitmap.h"
#include "platform/Font.h"

namespace leafloom {

class GlyphCellStore;
class GlyphCells;
class PageRaster;
class TGIFDocument;
class TGIFSubImage;

/// A page on its way to the file.
struct EncodedPage {
  std::string Text;
  std::int64_t Number = 0;
  bool Final = false;
  /// How the page opens (a chapter heading, its first words), when the layout has chapters on.
  PageOpening Opening;
  /// The frame's encoded image, when the encoder was asked for it.
  TGIFEncodedImage Image;
  /// The page as drawn, when the encoder was asked to keep it (for a preview or a document).
  TBitmap Drawing;
  /// The page was drawn (whatever came after).
  bool Drawn = false;
  /// What drawing or encoding the page raised; rethrown where the page is written.
  std::exception_ptr Error;
};

/// What a PageEncoder makes of each page besides drawing it.
struct PageOutput {
  /// Keep the drawn raster in EncodedPage::Drawing.
  bool KeepDrawing = false;
  /// Reduce, import and compress the page into EncodedPage::Image.
  bool EncodeImage = true;
};

class PageEncoder {
 public:
  /// Nothing is created until the first page: failures then belong to that page. The glyph
  /// cells of web-cube pages come from `sharedCells` when given (borrowed: the cells of the same
  /// font and page colours, shared by every encoder of a run), else from a store of its own.
  PageEncoder(const ConversionSettings& settings, const TFont& font, PageOutput output,
              GlyphCellStore* sharedCells = nullptr);
  ~PageEncoder();
  PageEncoder(const PageEncoder&) = delete;
  PageEncoder& operator=(const PageEncoder&) = delete;

  /// Draws page.Text and fills what the output asks for. Raises what the document's import
  /// and writing of the same page would raise.
  void Encode(EncodedPage& page);

 private:
  /// Compacts the frame's colours when asked to, and compresses it into page.Image.
  void EncodeFrame(TGIFSubImage& frame, EncodedPage& page);
  /// The frame again with a table of just the colours its pixels use.
  TGIFSubImage& CompactColours(TGIFSubImage& frame);

  const ConversionSettings settings_;
  const TFont font_;
  const PageOutput output_;
  const bool webCube_;
  std::unique_ptr<PageRaster> raster_;
  std::unique_ptr<TGIFDocument> scratch_;
  // After the first page through the document's import, the frame whose table and size every
  // later web-cube page shares; only its indices change.
  TGIFSubImage* fastFrame_ = nullptr;
  // The web cube's pages drawn from cells straight into fastFrame_'s indices.
  GlyphCellStore* sharedCells_;
  std::unique_ptr<GlyphCellStore> ownCells_;
  std::unique_ptr<GlyphCells> cells_;
  // The compact palette's copy of each frame, in a document of its own.
  std::unique_ptr<TGIFDocument> compactDocument_;
  TGIFSubImage* compactFrame_ = nullptr;
  // The last compact table: which colours of which frame's table it holds, and where each goes.
  const TGIFSubImage* compactSource_ = nullptr;
  std::array<std::uint8_t, 256> compactUsed_{};
  std::array<std::uint8_t, 256> compactMap_{};
  // The last compact table holds two colours, these (the usual page of text).
  bool compactPair_ = false;
  std::array<std::uint8_t, 2> compactPairColours_{};
};

}  // namespace leafloom

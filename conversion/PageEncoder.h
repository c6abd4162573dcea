#pragma once
// One page from text to what its frame needs: drawing, and for a sink that writes frame by frame
// also colour reduction, import and compression, everything about a page that does not depend
// on the other pages. Each worker thread owns one, with its own raster and font face.

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "conversion/CompactPalette.h"
#include "conversion/ConversionHost.h"
#include "gif/screen/FrameImport.h"
#include "gif/stream/GIFStreamWriter.h"
#include "platform/Bitmap.h"
#include "platform/Font.h"

namespace leafloom {

class GlyphCellStore;
class GlyphCells;
class PageRaster;

/// A page on its way to the file.
struct EncodedPage {
  std::string Text;
  std::int64_t Number = 0;
  bool Final = false;
  /// How the page opens (a chapter heading, its first words), when the layout has chapters on.
  PageOpening Opening;
  /// The frame's encoded image, when the encoder was asked for it.
  TGIFEncodedImage Image;
  /// The page's indices and table before any compaction, when the encoder was asked for them.
  IndexedImage Indexed;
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
  /// Reduce and import the page into EncodedPage::Indexed.
  bool KeepIndexed = false;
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
  /// Hands the page's indices over as the output asks.
  void Finish(EncodedPage& page);
  /// Compacts the page's colours when asked to, and compresses it into page.Image.
  void EncodeFrame(EncodedPage& page);

  const ConversionSettings settings_;
  const TFont font_;
  const PageOutput output_;
  const bool webCube_;
  std::unique_ptr<PageRaster> raster_;
  // The drawn page as the import reads it (converted to 24 bits there).
  TBitmap importCopy_;
  // The page's indices and table; with webCubeTable_, every later web-cube page has the size
  // and the table of the first, and only the indices change.
  IndexedImage image_;
  bool webCubeTable_ = false;
  // The web cube's pages drawn from cells straight into image_'s indices.
  GlyphCellStore* sharedCells_;
  std::unique_ptr<GlyphCellStore> ownCells_;
  std::unique_ptr<GlyphCells> cells_;
  // The compact palette's copy of each page, and whether its last table came from the web
  // cube's shared table.
  CompactPalette compact_;
  IndexedImage compactImage_;
  bool compactFromWebCube_ = false;
};

}  // namespace leafloom

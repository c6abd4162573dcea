#pragma once
// One page from text to the encoded image of its frame: drawing, colour reduction, import and
// compression, everything about a page that does not depend on the other pages. Each worker
// thread owns one, with its own raster and font face.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "conversion/ConversionHost.h"
#include "gif/GIFStreamWriter.h"
#include "platform/Bitmap.h"
#include "platform/Font.h"

namespace leafloom {

class PageRaster;
class TGIFDocument;
class TGIFSubImage;

/// A page on its way to the file.
struct EncodedPage {
  std::string Text;
  std::int64_t Number = 0;
  bool Final = false;
  TGIFEncodedImage Image;
  /// The page as drawn, when previews are wanted.
  TBitmap Preview;
  /// The page was drawn (whatever came after).
  bool Drawn = false;
  /// What drawing or encoding the page raised; rethrown where the page is written.
  std::exception_ptr Error;
};

class PageEncoder {
 public:
  /// Nothing is created until the first page: failures then belong to that page.
  PageEncoder(const ConversionSettings& settings, const TFont& font, bool keepPreview);
  ~PageEncoder();
  PageEncoder(const PageEncoder&) = delete;
  PageEncoder& operator=(const PageEncoder&) = delete;

  /// Draws page.Text and fills page.Image (and page.Preview). Raises what the document's import
  /// and writing of the same page would raise.
  void Encode(EncodedPage& page);

  /// Turns the fast path for the web cube off, so that every page takes the document's own
  /// import (the reference the fast path is compared with).
  void UseGeneralImport() { fastAllowed_ = false; }

 private:
  void ImportGeneral(const TBitmap& page);

  const ConversionSettings settings_;
  const TFont font_;
  const bool keepPreview_;
  bool fastAllowed_;
  std::unique_ptr<PageRaster> raster_;
  std::unique_ptr<TGIFDocument> scratch_;
  // After the first page through the document's import, the frame whose table and size every
  // later page shares; only its indices change.
  TGIFSubImage* fastFrame_ = nullptr;
};

}  // namespace leafloom

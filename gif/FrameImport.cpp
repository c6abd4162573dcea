#include "gif/SubImage.h"

#include "platform/Errors.h"

namespace leafloom {

// Rasters cannot be imported until the colour reduction is in place.
void TGIFSubImage::ImportGraphic(const TGraphic& source) {
  throw EConvertError::CannotAssign(source.ClassName(), "TGIFSubImage");
}

bool TGIFSubImage::ImportContainer(const TPersistent&) { return false; }

}  // namespace leafloom

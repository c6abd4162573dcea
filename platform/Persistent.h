#pragma once
// The root of objects that can be copied from one another, and of graphics.

#include <string>

namespace leafloom {

class TBitmap;

/// An object that can take its content from another. The default copy fails with the
/// conversion error "Cannot assign a %s to a %s", naming both classes.
class TPersistent {
 public:
  virtual ~TPersistent() = default;
  virtual std::string ClassName() const = 0;
  /// Takes the content of source; the default asks the source to copy itself into this object.
  virtual void Assign(const TPersistent* source);

 protected:
  /// Copies this object into destination; the default raises the conversion error.
  virtual void AssignTo(TPersistent& destination) const;
  [[noreturn]] void RaiseCannotAssign(const TPersistent* source) const;
};

/// Anything the picture framework can hold: rasters, icons, metafiles, documents.
class TGraphic : public TPersistent {
 public:
  virtual bool Empty() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  /// Draws the graphic with its top-left corner at (x, y) of the target raster. Graphics that
  /// cannot be drawn raise EInvalidGraphicOperation.
  virtual void Draw(TBitmap& target, int x, int y) const;
};

}  // namespace leafloom

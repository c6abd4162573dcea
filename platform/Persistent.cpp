/*
 * Default copying and drawing: Assign asks the source's AssignTo to do the copy, and the defaults
 * throw EConvertError naming the source class, then the target class ("nil" for a null source), or
 * EInvalidGraphicOperation.
 */
#include "platform/Persistent.h"

#include "platform/Errors.h"

namespace leafloom {

void TPersistent::Assign(const TPersistent* source) {
  if (source == nullptr) RaiseCannotAssign(source);
  source->AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& destination) const {
  throw EConvertError::CannotAssign(ClassName(), destination.ClassName());
}

void TPersistent::RaiseCannotAssign(const TPersistent* source) const {
  throw EConvertError::CannotAssign(source ? source->ClassName() : "nil", ClassName());
}

void TGraphic::Draw(TBitmap&, int, int) const {
  throw EInvalidGraphicOperation("Cannot draw a " + ClassName());
}

}  // namespace leafloom

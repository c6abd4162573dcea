#pragma once
// The cover photograph as the window shows it: the phone, and around it nothing but exact white.

#include <QImage>

namespace leafloom {

/// The phone's outline at the photograph's size: Format_Mono, colour index 1 (black) inside the
/// phone, 0 (white) outside. Raises EInvalidGraphic when the resource is missing or damaged.
QImage LoadCoverOutline();

/// The photograph (Format_RGB32) with every pixel outside the outline exactly white, so that the
/// window's key colour (white in the usual scheme) takes away all of the background and none of
/// the phone: the JPEG's near-white fringe along the outline is gone. Raises EInvalidGraphic
/// when a resource is missing or the two do not match.
QImage LoadCover();

}  // namespace leafloom

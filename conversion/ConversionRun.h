#pragma once
// The conversion run: every chosen book becomes one looping GIF, or numbered GIF volumes, with
// one frame per page.

#include <cstdint>
#include <string>

#include "conversion/ConversionHost.h"
#include "platform/Font.h"

namespace leafloom {

class TGIFDocument;
class TGraphic;

/// Converts the books the host chooses. Failures raise and end the run; files already written
/// stay. A negative page size raises EOutOfResources even when no book was chosen.
void RunConversion(IConversionHost& host, const ConversionSettings& settings,
                   const TFont& windowFont);

/// Appends the page as a frame showing for `seconds`; the first frame of a document also gets
/// the loop-for-ever block. Returns the frame's index.
std::int32_t AddPageFrame(TGIFDocument& document, const TGraphic& page, std::int32_t seconds);

/// CustomSeconds unless 0, else FixedSeconds unless 0, else 5.
std::int32_t SecondsPerPage(const ConversionSettings& settings);

/// The frame delay in hundredths of a second: seconds x 100 taken to its low 16 bits.
std::uint16_t FrameDelayFor(std::int32_t seconds);

/// The folder of a book's volumes: a name ending in ".txt" (any case) without those four
/// characters; otherwise without its last extension when something is left; otherwise the
/// path followed by ".volumes".
std::string VolumeFolder(const std::string& sourcePath);

/// folder + "/" + the volume number as "%.5d" + ".gif".
std::string VolumeFileName(const std::string& folder, std::int64_t volume);

}  // namespace leafloom

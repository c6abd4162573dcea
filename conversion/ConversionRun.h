#pragma once
// The conversion run: every chosen book becomes one looping GIF, or numbered GIF volumes, with
// one frame per page.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/ConversionHost.h"
#include "conversion/FrameSink.h"
#include "platform/Font.h"

namespace leafloom {

/// Makes the sink a run hands its frames to.
using FrameSinkFactory = std::function<std::unique_ptr<IFrameSink>(const ConversionSettings&)>;

/// Frame by frame where every frame carries a table of its own, otherwise whole documents.
std::unique_ptr<IFrameSink> StandardFrameSink(const ConversionSettings& settings);

/// Converts the books the host chooses. Failures raise and end the run; files already written
/// stay. A negative page size raises EOutOfResources even when no book was chosen.
void RunConversion(IConversionHost& host, const ConversionSettings& settings,
                   const TFont& windowFont);

/// Converts `books` in order with one raster, face and set of page workers. A book that fails is
/// reported to host.BookFailed and the next one is converted; what fails before the first book
/// (the page raster, the face) raises.
void RunConversion(IConversionHost& host, const ConversionSettings& settings,
                   const TFont& windowFont, const std::vector<std::string>& books,
                   const FrameSinkFactory& makeSink = StandardFrameSink);

/// The longest page a frame delay holds in whole seconds (65535 hundredths).
inline constexpr std::int32_t kMostSecondsPerPage = 655;

/// Raises "Seconds per page must be from 1 to 655 (0: 5 seconds)" for a value outside 0 to 655.
void RequireSecondsPerPage(std::int32_t seconds);

/// CustomSeconds unless 0, else FixedSeconds unless 0, else 5.
std::int32_t SecondsPerPage(const ConversionSettings& settings);

/// The folder of a book's volumes: a name ending in ".txt" (any case) without those four
/// characters; otherwise without its last extension when something is left; otherwise the
/// path followed by ".volumes".
std::string VolumeFolder(const std::string& sourcePath);

/// folder + "/" + the volume number as "%.5d" + ".gif".
std::string VolumeFileName(const std::string& folder, std::int64_t volume);

}  // namespace leafloom

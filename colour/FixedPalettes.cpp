/*
 * Builds the fixed palettes of the colour reduction as owned TPalette objects from generated entry
 * lists, and turns a failed system handle into an EOutOfResources exception. The palette builders
 * are independent of one another. Only the halftone builder passes through RequireSystemHandle,
 * which calls RaiseSystemHandleError when the handle is null.
 */
#include "colour/FixedPalettes.h"

#include <cerrno>
#include <vector>

#include "platform/Errors.h"

namespace leafloom {

std::unique_ptr<TPalette> BuildWebPalette() {
  std::vector<PaletteEntry> entries;
  entries.reserve(216);
  // The loops run r outermost and b innermost, so entry 36 r + 6 g + b holds (51 r, 51 g, 51 b);
  // six levels of 51 span 0 to 255, e.g. r = 5 gives 255.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries.push_back({static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g),
                           static_cast<std::uint8_t>(51 * b), 0});
  return std::make_unique<TPalette>(std::move(entries));
}

std::unique_ptr<TPalette> BuildGrayRampPalette() {
  std::vector<PaletteEntry> entries;
  entries.reserve(256);
  for (int n = 0; n < 256; ++n) {
    const auto v = static_cast<std::uint8_t>(n);
    entries.push_back({v, v, v, kNoCollapse});
  }
  return std::make_unique<TPalette>(std::move(entries));
}

std::unique_ptr<TPalette> BuildBlackWhitePalette() {
  return std::make_unique<TPalette>(
      std::vector<PaletteEntry>{{0, 0, 0, kNoCollapse}, {255, 255, 255, kNoCollapse}});
}

std::unique_ptr<TPalette> BuildFourGrayPalette() {
  return std::make_unique<TPalette>(std::vector<PaletteEntry>{{0, 0, 0, kNoCollapse},
                                                              {128, 128, 128, kNoCollapse},
                                                              {192, 192, 192, kNoCollapse},
                                                              {255, 255, 255, kNoCollapse}});
}

std::unique_ptr<TPalette> BuildScreenHalftonePalette() {
  // The raw pointer is released only so it can be checked; a non-null one comes back unchanged and
  // is owned again.
  return std::unique_ptr<TPalette>(RequireSystemHandle(TPalette::CreateHalftone().release()));
}

void RaiseSystemHandleError() {
  // errno is captured once, before the message is built, so the text describes the failure that
  // led here.
  const int err = errno;
  if (err != 0) {
    std::string text = ErrnoText(err);
    if (!text.empty()) {
      // Texts over 256 characters are cut; errno 0 or an empty text falls through to the default
      // exception.
      if (text.size() > 256) text.resize(256);
      throw EOutOfResources(text);
    }
  }
  throw EOutOfResources();
}

}  // namespace leafloom

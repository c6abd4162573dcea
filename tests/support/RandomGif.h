#pragma once
// Random GIF streams for the reading suites, written with the record writers: frames partly off
// the screen, each disposal, transparency, local tables of other sizes, interlacing and both
// encoders.

#include <cstdint>
#include <random>
#include <vector>

#include "gif/stream/Records.h"
#include "platform/Stream.h"

namespace leafloom::testsupport {

// A stream of random frames: places partly off the screen, each disposal, transparency, local
// tables of other sizes, interlacing, both encoders; with wholeFirst, the first frame covers
// the screen.
inline std::vector<std::uint8_t> RandomStream(std::uint32_t seed, int frames,
                                              bool wholeFirst = false) {
  std::mt19937 random(seed);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<ColorTriple> global(1 + pick(16));
  for (auto& c : global)
    c = {static_cast<std::uint8_t>(random()), 7, static_cast<std::uint8_t>(random())};
  LogicalScreenRecord screen;
  screen.Width = static_cast<std::uint16_t>(5 + pick(30));
  screen.Height = static_cast<std::uint16_t>(5 + pick(30));
  screen.ColorDepth = 7;
  screen.BackgroundIndex = static_cast<std::uint8_t>(pick(4));
  screen.GlobalTable = ColorTableRecord{global, false};
  TMemoryStream out;
  WriteLogicalScreen(out, Version89a, screen);
  LoopRecord loop;
  WriteExtension(out, loop);
  for (int f = 0; f < frames; ++f) {
    std::vector<ColorTriple> local(pick(3) == 0 ? 1 + pick(200) : 0);
    for (auto& c : local)
      c = {9, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
    const int colours = static_cast<int>(local.empty() ? global.size() : local.size());
    ImageRecord image;
    image.Place.Left = static_cast<std::uint16_t>(pick(screen.Width + 3));
    image.Place.Top = static_cast<std::uint16_t>(pick(screen.Height + 3));
    image.Place.Width = static_cast<std::uint16_t>(1 + pick(screen.Width));
    image.Place.Height = static_cast<std::uint16_t>(1 + pick(screen.Height));
    image.Place.Interlaced = pick(4) == 0;
    if (wholeFirst && f == 0) image.Place = {0, 0, screen.Width, screen.Height, false, 0};
    image.LocalTable = ColorTableRecord{local, false};
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(image.Place.Width) *
                                      image.Place.Height);
    for (auto& i : indices)
      i = static_cast<std::uint8_t>(pick(4) == 0 ? pick(colours) : f % colours);
    image.Indices = indices;
    image.IndexBits = BitsForColorCount(colours);
    image.ColorLimit = colours;
    image.Encoder = pick(2) == 0 ? LZWEncoding : RunLengthEncoding;
    if (pick(5) != 0) {
      GraphicControlRecord control;
      control.Disposal = static_cast<std::uint8_t>(pick(4));
      control.Transparent = pick(2) == 0;
      control.TransparentIndex = static_cast<std::uint8_t>(pick(colours));
      control.Delay = static_cast<std::uint16_t>(pick(1000));
      WriteExtension(out, control);
    }
    WriteImage(out, image);
  }
  WriteTrailer(out);
  return out.Bytes();
}

}  // namespace leafloom::testsupport

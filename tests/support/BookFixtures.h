#pragma once
// Small GIF books for the viewer's tests, written with the record writers: whole pages as our
// books have them, and frames that build on each other (patches, disposals, transparency,
// colours over many local tables) as other programs write them.

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

#include "gif/stream/Records.h"
#include "platform/Stream.h"

namespace leafloom::testsupport {

struct FixtureFrame {
  ImagePlacement Place;
  std::vector<ColorTriple> Table;  // a power of two of entries
  std::vector<std::uint8_t> Indices;
  std::uint8_t Disposal = 1;
  std::optional<std::uint8_t> Transparent;
  std::uint16_t Delay = 0;
};

inline std::vector<std::uint8_t> MakeGif(std::uint16_t width, std::uint16_t height,
                                         const std::vector<FixtureFrame>& frames,
                                         std::optional<std::uint16_t> loop = std::nullopt) {
  TMemoryStream out;
  LogicalScreenRecord screen;
  screen.Width = width;
  screen.Height = height;
  screen.ColorDepth = 7;
  screen.IndexBitsWithoutTable = 8;
  WriteLogicalScreen(out, Version89a, screen);
  if (loop) {
    LoopRecord record;
    record.LoopCount = *loop;
    WriteLoop(out, record);
  }
  for (const FixtureFrame& frame : frames) {
    GraphicControlRecord control;
    control.Disposal = frame.Disposal;
    control.Delay = frame.Delay;
    control.Transparent = frame.Transparent.has_value();
    control.TransparentIndex = frame.Transparent.value_or(0);
    WriteGraphicControl(out, control);
    ImageRecord image;
    image.Place = frame.Place;
    image.LocalTable.Entries = frame.Table;
    image.Indices = frame.Indices;
    image.IndexBits = BitsForColorCount(static_cast<std::int32_t>(frame.Table.size()));
    image.ColorLimit = static_cast<std::int32_t>(frame.Table.size());
    WriteImage(out, image);
  }
  WriteTrailer(out);
  return out.TakeBytes();
}

/// Pages that each cover the screen: a different band pattern on each, two colours of four.
inline std::vector<FixtureFrame> WholePages(int count, std::uint16_t width, std::uint16_t height,
                                            std::uint16_t delay = 0) {
  std::vector<FixtureFrame> frames;
  for (int n = 0; n < count; ++n) {
    FixtureFrame f;
    f.Place = {0, 0, width, height, false, 0};
    f.Table = {{255, 255, 255},
               {0, 0, 160},
               {static_cast<std::uint8_t>(n * 37), 90, 20},
               {10, static_cast<std::uint8_t>(n * 11), 200}};
    f.Indices.resize(std::size_t{width} * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        f.Indices[static_cast<std::size_t>(y) * width + x] =
            static_cast<std::uint8_t>(((x + 3 * y + n * 5) / 4 + n) % 4);
    f.Delay = delay;
    frames.push_back(std::move(f));
  }
  return frames;
}

/// Frames of random patches with every disposal, some transparent, each with a local table of
/// its own random colours, so that a screen soon holds more than 256 colours.
inline std::vector<FixtureFrame> Patches(int count, std::uint16_t width, std::uint16_t height,
                                         unsigned seed) {
  std::mt19937 random(seed);
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<FixtureFrame> frames;
  for (int n = 0; n < count; ++n) {
    FixtureFrame f;
    const int w = pick(1, width), h = pick(1, height);
    // Some patches reach past the screen's edge: they are clipped.
    f.Place = {static_cast<std::uint16_t>(pick(0, width - 1)),
               static_cast<std::uint16_t>(pick(0, height - 1)),
               static_cast<std::uint16_t>(w),
               static_cast<std::uint16_t>(h),
               n % 7 == 3,
               0};
    f.Table.resize(16);
    for (ColorTriple& c : f.Table)
      c = {static_cast<std::uint8_t>(pick(0, 255)), static_cast<std::uint8_t>(pick(0, 255)),
           static_cast<std::uint8_t>(pick(0, 255))};
    f.Indices.resize(static_cast<std::size_t>(w) * h);
    for (std::uint8_t& i : f.Indices) i = static_cast<std::uint8_t>(pick(0, 15));
    f.Disposal = static_cast<std::uint8_t>(pick(0, 3));
    if (pick(0, 2) == 0) f.Transparent = static_cast<std::uint8_t>(pick(0, 15));
    frames.push_back(std::move(f));
  }
  return frames;
}

struct BookCase {
  const char* Name;
  std::vector<std::uint8_t> Bytes;
};

inline void PrintTo(const BookCase& book, std::ostream* out) { *out << book.Name; }

/// Books every paging test walks: whole pages, frames that build on each other (long enough for
/// snapshots, with screens of over 256 colours), and the two mixed.
inline std::vector<BookCase> FixtureBooks() {
  return {
      {"WholePages", MakeGif(40, 30, WholePages(150, 40, 30))},
      // Long enough for snapshots (every 64 pages), with screens of over 256 colours.
      {"Patches", MakeGif(48, 40, Patches(300, 48, 40, 7))},
      {"PatchesThenWholePages",
       [] {
         std::vector<FixtureFrame> frames = Patches(90, 40, 30, 11);
         for (FixtureFrame& f : WholePages(40, 40, 30)) frames.push_back(f);
         for (FixtureFrame& f : Patches(90, 40, 30, 12)) frames.push_back(f);
         return MakeGif(40, 30, frames);
       }()},
  };
}

}  // namespace leafloom::testsupport

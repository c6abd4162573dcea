// Screens through GIFOptimizer at a level the input picks, and read back: what it writes must show
// the screens it was given, each for its time (repeated screens merged), and loop alike. The
// screens come either from the input read as a GIF file (as --optimize-gif takes them), or made
// from the input: a first screen and then rectangles drawn over the one before in a few colours, as
// pages of a book change. Made screens also go the indexed road (PrepareIndexed), which must write
// the very bytes the road of colours writes, and the last step's SizeWith must be the finished
// size; and, begun with the first screen's colours only, with room kept for the others
// (AddGlobalColor, Head), they must still show the same.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "gif/screen/FrameWalker.h"
#include "gif/screen/Optimizer.h"
#include "gif/screen/Screen.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

namespace {

using leafloom::ColorTriple;
using leafloom::ScreenPixel;

// Small screens and few frames keep an input fast; the optimiser's rules do not depend on size.
constexpr std::int64_t kMostPixels = 1 << 12;
constexpr std::size_t kMostScreens = 12;

leafloom::ReaderLimits Limits() {
  leafloom::ReaderLimits limits;
  limits.MostImagePixels = kMostPixels;
  limits.MostExtensionBytes = 1 << 10;
  return limits;
}

struct Screens {
  std::uint16_t Width = 0, Height = 0;
  std::vector<std::vector<ScreenPixel>> Pixels;
  std::vector<std::uint16_t> Delays;
  std::optional<std::uint16_t> Loop;
  // Set for made screens: every pixel's place in Colors.
  std::vector<ColorTriple> Colors;
  std::vector<std::vector<std::uint8_t>> Places;
};

// A walk as a viewer sees it: runs of one screen, their delays added. A run names its first
// screen rather than copying it, and what is read back is held against the runs screen by screen
// as it is walked, so that no screen is copied to be compared.
struct Run {
  std::size_t Screen;
  std::int64_t Delay;
};

FUZZ_HARNESS bool SamePixels(std::span<const ScreenPixel> a, std::span<const ScreenPixel> b) {
  // A screen of no pixels (0 wide or high) may have no storage to point at.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

FUZZ_HARNESS std::vector<Run> RunsOf(const Screens& screens) {
  std::vector<Run> runs;
  for (std::size_t s = 0; s < screens.Pixels.size(); ++s) {
    if (!runs.empty() && SamePixels(screens.Pixels[runs.back().Screen], screens.Pixels[s]))
      runs.back().Delay += screens.Delays[s];
    else
      runs.push_back(Run{s, screens.Delays[s]});
  }
  return runs;
}

std::uint16_t DelayOf(const leafloom::FrameWalker& walker) {
  return walker.Frame().Control ? walker.Frame().Control->Delay : 0;
}

// The input as a GIF file, as a browser shows it; none when it cannot be read whole.
FUZZ_HARNESS std::optional<Screens> ScreensOfFile(std::span<const std::uint8_t> bytes) {
  leafloom::TMemoryStream stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  Screens screens;
  try {
    leafloom::FrameWalker walker(stream, Limits());
    screens.Width = walker.Screen().Width;
    screens.Height = walker.Screen().Height;
    if (std::int64_t{screens.Width} * screens.Height > kMostPixels) return std::nullopt;
    while (screens.Pixels.size() < kMostScreens && walker.Next()) {
      if (walker.Frame().Status != leafloom::LZWStatus::Complete) return std::nullopt;
      screens.Pixels.emplace_back(walker.Pixels().begin(), walker.Pixels().end());
      screens.Delays.push_back(DelayOf(walker));
    }
    screens.Loop = walker.LoopCount();
  } catch (const leafloom::GIFException&) {
    return std::nullopt;
  }
  if (screens.Pixels.empty()) return std::nullopt;
  return screens;
}

// Screens made from the input: a palette of distinct colours, a first screen, then each screen
// the one before with a rectangle drawn over it (one colour, two colours in stripes as text, or
// the input's bytes).
FUZZ_HARNESS Screens MadeScreens(leafloom::fuzz::InputReader& in) {
  Screens screens;
  // The width takes the low bits of its word, and the bits above pick the size: at most
  // kMostPixels / 16 where they are not 15 (short inputs and most seeds, so that an input costs
  // little: its cost is about its pixels), up to kMostPixels where they are, one input in
  // sixteen, where the coders' tables fill and restart.
  const std::uint32_t widthWord = in.U32();
  screens.Width = static_cast<std::uint16_t>(1 + widthWord % 64);
  const std::int64_t most = (widthWord >> 8) % 16 == 15 ? kMostPixels : kMostPixels / 16;
  screens.Height =
      static_cast<std::uint16_t>(in.InRange(1, std::max<std::int64_t>(1, most / screens.Width)));
  // Mostly the few colours of a page of text: a wide table costs the look-ahead and choice
  // coders a table of children per frame that is as wide.
  const std::size_t colors = in.Byte() % 8 == 0 ? static_cast<std::size_t>(in.InRange(1, 256))
                                                : static_cast<std::size_t>(in.InRange(1, 6));
  // Distinct colours: the index in the low bits, the rest from the input.
  for (std::size_t i = 0; i < colors; ++i)
    screens.Colors.push_back(ColorTriple{static_cast<std::uint8_t>(i), in.Byte(), in.Byte()});
  screens.Loop = in.Flag() ? std::optional<std::uint16_t>(in.U16()) : std::nullopt;
  const auto pick = [&] { return static_cast<std::uint8_t>(in.Byte() % colors); };
  const std::size_t area = std::size_t{screens.Width} * screens.Height;
  std::vector<std::uint8_t> places(area, pick());
  const std::size_t count = static_cast<std::size_t>(in.InRange(1, kMostScreens));
  for (std::size_t s = 0; s < count; ++s) {
    if (s > 0 || in.Flag()) {
      const auto left = static_cast<std::size_t>(in.InRange(0, screens.Width - 1));
      const auto top = static_cast<std::size_t>(in.InRange(0, screens.Height - 1));
      const auto right = static_cast<std::size_t>(in.InRange(left + 1, screens.Width));
      const auto bottom = static_cast<std::size_t>(in.InRange(top + 1, screens.Height));
      const std::uint8_t kind = in.Byte() % 4;
      const std::uint8_t a = pick(), b = pick();
      for (std::size_t y = top; y < bottom; ++y)
        for (std::size_t x = left; x < right; ++x) {
          std::uint8_t& place = places[y * screens.Width + x];
          if (kind == 0) place = a;
          if (kind == 1) place = (x * 7 + y * 3) % 5 < 2 ? b : a;
          if (kind == 2) place = static_cast<std::uint8_t>(in.Byte() % colors);
          // kind 3 leaves the screen as it was: a repeated screen.
        }
    }
    screens.Places.push_back(places);
    std::vector<ScreenPixel> pixels(area);
    for (std::size_t i = 0; i < area; ++i)
      pixels[i] = leafloom::OpaquePixel(screens.Colors[places[i]]);
    screens.Pixels.push_back(std::move(pixels));
    screens.Delays.push_back(in.Flag() ? in.U16() : 5);
  }
  return screens;
}

// The screens optimised, by colours or (made screens) by places, with or without one global
// table; none when the optimiser refuses them, which only screens of a file may make it do.
FUZZ_HARNESS std::optional<std::vector<std::uint8_t>> Optimise(const Screens& screens,
                                                               leafloom::OptimizeLevel level,
                                                               bool global, bool byPlaces) {
  leafloom::GIFOptimizer::Options options;
  options.Level = level;
  options.LoopCount = screens.Loop;
  if (global) options.GlobalColors = screens.Colors;
  leafloom::TMemoryStream out;
  try {
    leafloom::GIFOptimizer optimizer(out, screens.Width, screens.Height, options);
    std::int64_t lastSize = -1;
    for (std::size_t s = 0; s < screens.Pixels.size(); ++s) {
      if (byPlaces) {
        FUZZ_CHECK(optimizer.IndexedRoad(), "screen %zu: off the indexed road", s);
        auto step = optimizer.PrepareIndexed(screens.Places[s], screens.Delays[s]);
        lastSize = optimizer.SizeWith(step);
        optimizer.ApplyIndexed(step, screens.Places[s]);
      } else {
        auto step = optimizer.Prepare(screens.Pixels[s], screens.Delays[s]);
        lastSize = optimizer.SizeWith(step);
        optimizer.Apply(step, screens.Pixels[s]);
      }
    }
    optimizer.Finish();
    FUZZ_CHECK(lastSize == static_cast<std::int64_t>(out.Bytes().size()),
               "SizeWith said %lld bytes, the file has %zu", static_cast<long long>(lastSize),
               out.Bytes().size());
  } catch (const leafloom::GIFException& e) {
    FUZZ_CHECK(screens.Places.empty(), "made screens refused: %s", e.what());
    FUZZ_CHECK(std::string_view(e.what()).starts_with("Cannot optimise: "), "raised %s", e.what());
    return std::nullopt;
  }
  return out.TakeBytes();
}

// Made screens as the converter's sink gives pages whose palettes drift: the global table
// begun with the first screen's colours and room for more, each later colour given an entry as
// it is met, a screen going by indices while every colour has one; then the settled head put
// over the one written first. None when a screen is refused (never, for made screens).
FUZZ_HARNESS std::vector<std::uint8_t> WithRoomForLaterColors(const Screens& screens,
                                                              leafloom::OptimizeLevel level) {
  leafloom::GIFOptimizer::Options options;
  options.Level = level;
  options.LoopCount = screens.Loop;
  options.RoomForLaterColors = true;
  std::array<bool, 256> first{};
  for (const std::uint8_t place : screens.Places[0]) first[place] = true;
  for (std::size_t i = 0; i < screens.Colors.size(); ++i)
    if (first[i]) options.GlobalColors.push_back(screens.Colors[i]);
  leafloom::TMemoryStream out;
  leafloom::GIFOptimizer optimizer(out, screens.Width, screens.Height, options);
  const std::size_t headBytes = out.Bytes().size();
  std::vector<std::uint8_t> indices;
  std::int64_t lastSize = -1;
  for (std::size_t s = 0; s < screens.Pixels.size(); ++s) {
    std::array<std::int32_t, 256> global;
    global.fill(-2);
    bool indexed = optimizer.IndexedRoad();
    indices.resize(screens.Places[s].size());
    for (std::size_t i = 0; i < indices.size() && indexed; ++i) {
      const std::uint8_t place = screens.Places[s][i];
      if (global[place] == -2) global[place] = optimizer.AddGlobalColor(screens.Colors[place]);
      indexed = global[place] >= 0;
      indices[i] = static_cast<std::uint8_t>(global[place]);
    }
    if (indexed) {
      auto step = optimizer.PrepareIndexed(indices, screens.Delays[s]);
      lastSize = optimizer.SizeWith(step);
      optimizer.ApplyIndexed(step, indices);
    } else {
      auto step = optimizer.Prepare(screens.Pixels[s], screens.Delays[s]);
      lastSize = optimizer.SizeWith(step);
      optimizer.Apply(step, screens.Pixels[s]);
    }
  }
  optimizer.Finish();
  std::vector<std::uint8_t> file = out.TakeBytes();
  FUZZ_CHECK(lastSize == static_cast<std::int64_t>(file.size()),
             "room for later colours: SizeWith said %lld bytes, the file has %zu",
             static_cast<long long>(lastSize), file.size());
  const std::vector<std::uint8_t> head = optimizer.Head();
  FUZZ_CHECK(head.size() == headBytes, "the settled head has %zu bytes, the first %zu", head.size(),
             headBytes);
  std::copy(head.begin(), head.end(), file.begin());
  return file;
}

FUZZ_HARNESS void CheckShowsTheSame(const Screens& screens, const std::vector<std::uint8_t>& file,
                                    const char* road) {
  const std::vector<Run> given = RunsOf(screens);
  // The run the screens read back are in, and their delays so far: a screen that shows what
  // the one before showed adds to it, any other starts the next run, which must be the next
  // given one, the run before it having been shown for as long as it was given.
  std::size_t run = 0, shownRuns = 0;
  std::int64_t delay = 0;
  leafloom::TMemoryStream stream(file);
  std::optional<std::uint16_t> loop;
  try {
    leafloom::FrameWalker walker(stream);
    FUZZ_CHECK(walker.Screen().Width == screens.Width && walker.Screen().Height == screens.Height,
               "%s: a screen of %u x %u for %u x %u", road, walker.Screen().Width,
               walker.Screen().Height, screens.Width, screens.Height);
    while (walker.Next()) {
      FUZZ_CHECK(walker.Frame().Status == leafloom::LZWStatus::Complete, "%s: frame %lld damaged",
                 road, static_cast<long long>(walker.Frame().Number));
      if (shownRuns > 0 && SamePixels(walker.Pixels(), screens.Pixels[given[run].Screen])) {
        delay += DelayOf(walker);
        continue;
      }
      if (shownRuns > 0) {
        FUZZ_CHECK(delay == given[run].Delay, "%s: run %zu shows for %lld, given %lld", road, run,
                   static_cast<long long>(delay), static_cast<long long>(given[run].Delay));
        ++run;
      }
      ++shownRuns;
      FUZZ_CHECK(
          run < given.size() && SamePixels(walker.Pixels(), screens.Pixels[given[run].Screen]),
          "%s: frame %lld shows no screen given as run %zu of %zu", road,
          static_cast<long long>(walker.Frame().Number), run, given.size());
      delay = DelayOf(walker);
    }
    FUZZ_CHECK(walker.Trailer(), "%s: no trailer", road);
    loop = walker.LoopCount();
  } catch (const leafloom::GIFException& e) {
    FUZZ_CHECK(false, "%s: the optimised file does not read: %s", road, e.what());
  }
  FUZZ_CHECK(shownRuns == given.size(), "%s: shows %zu runs of screens for %zu", road, shownRuns,
             given.size());
  FUZZ_CHECK(delay == given.back().Delay, "%s: the last run shows for %lld, given %lld", road,
             static_cast<long long>(delay), static_cast<long long>(given.back().Delay));
  FUZZ_CHECK(loop == screens.Loop, "%s: the loop count differs", road);
}

// Every colour the screens draw, in the order first drawn, when they are at most 256: the one
// global table --optimize-gif makes of them. A bit a colour keeps the look-up constant where a
// file's screens hold many.
FUZZ_HARNESS std::vector<ColorTriple> ColoursOf(const Screens& screens) {
  static std::vector<std::uint64_t> seen((std::size_t{1} << 24) / 64);
  std::vector<ColorTriple> colours;
  for (const auto& pixels : screens.Pixels) {
    for (const ScreenPixel pixel : pixels) {
      if (!leafloom::Drawn(pixel)) continue;
      const std::uint32_t key = pixel & 0xFFFFFFu;
      std::uint64_t& word = seen[key / 64];
      if ((word >> (key % 64) & 1) != 0) continue;
      word |= std::uint64_t{1} << (key % 64);
      colours.push_back(leafloom::ColorOf(pixel));
      if (colours.size() > 256) break;
    }
    if (colours.size() > 256) break;
  }
  // Every bit set belongs to a colour listed: clearing their words leaves the map empty.
  for (const ColorTriple colour : colours)
    seen[(leafloom::OpaquePixel(colour) & 0xFFFFFFu) / 64] = 0;
  if (colours.size() > 256) colours.clear();
  return colours;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafloom::fuzz::InputReader in(data, size);
  // The first byte: where the screens come from, and the level.
  const std::uint8_t first = in.Byte();
  const bool fromFile = (first & 1) != 0;
  const leafloom::OptimizeLevel level = (first >> 1) % 3 == 0   ? leafloom::OptimizeLevel::Crop
                                        : (first >> 1) % 3 == 1 ? leafloom::OptimizeLevel::Full
                                                                : leafloom::OptimizeLevel::Max;
  std::optional<Screens> screens;
  if (fromFile) {
    screens = ScreensOfFile({data + 1, size > 0 ? size - 1 : 0});
    if (!screens) return 0;
    // One global table where the screens' colours fit in one, as --optimize-gif makes it.
    screens->Colors = ColoursOf(*screens);
  } else {
    screens = MadeScreens(in);
  }
  const auto byColors = Optimise(*screens, level, !screens->Colors.empty(), false);
  if (!byColors) return 0;
  CheckShowsTheSame(*screens, *byColors, "by colours");
  if (!fromFile) {
    const auto byPlaces = Optimise(*screens, level, true, true);
    FUZZ_CHECK(byPlaces && *byPlaces == *byColors,
               "the indexed road writes %zu bytes, the road of colours %zu",
               byPlaces ? byPlaces->size() : 0, byColors->size());
    // Without a global table every frame carries its own.
    const auto ownTables = Optimise(*screens, level, false, false);
    FUZZ_CHECK(ownTables.has_value(), "refused without a global table");
    CheckShowsTheSame(*screens, *ownTables, "tables of their own");
    CheckShowsTheSame(*screens, WithRoomForLaterColors(*screens, level), "room for later colours");
  }
  return 0;
}

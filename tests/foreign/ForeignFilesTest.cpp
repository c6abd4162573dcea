// GIF files other programs write, made at test time with the real tools: ImageMagick, gifsicle
// and Pillow each crop, reuse and lay out frames in their own way (transparent holes instead of
// repeated pixels, disposals, local tables, interlacing); and our own books. The frame walker
// must show every one of them as giflib's frames composite to, frame by frame and pixel by
// pixel, and the optimiser must leave each showing exactly that.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "gif/screen/FrameWalker.h"
#include "gif/screen/Optimizer.h"
#include "platform/Stream.h"
#include "tests/support/CliRunner.h"
#include "tests/support/GifComposite.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testsupport::CliResult;
using testsupport::CliRunOptions;
using testsupport::DecodedGif;
using testsupport::TempDir;

enum class Tool { ImageMagick, Gifsicle, Pillow, Leafloom };

struct ToolInfo {
  const char* Name;
  const char* Program;
  const char* Package;             ///< what scripts/setup installs for it
  std::vector<std::string> Probe;  ///< arguments of a run that succeeds when the tool works
};

// Always the distribution's programs: a convert or python3 earlier on PATH may be another one
// (a stand-in script, an interpreter without PIL).
ToolInfo InfoOf(Tool tool) {
  switch (tool) {
    case Tool::ImageMagick:
      return {"ImageMagick", "/usr/bin/convert", "imagemagick", {"-version"}};
    case Tool::Gifsicle:
      return {"gifsicle", "/usr/bin/gifsicle", "gifsicle", {"--version"}};
    case Tool::Pillow:
      return {"Pillow", "/usr/bin/python3", "python3-pil", {"-c", "import PIL.GifImagePlugin"}};
    case Tool::Leafloom:
      break;
  }
  return {"leafloom-cli", LEAFLOOM_CLI_PATH, "(built here)", {"--version"}};
}

/// What a file must show, so that a tool that changes its ways cannot leave a case that
/// compares nothing of interest.
enum Shows : unsigned {
  Cropped = 1,            ///< a frame smaller than the screen
  Transparent = 2,        ///< a frame whose transparent index occurs in its pixels
  RestoreBackground = 4,  ///< disposal 2 on a frame that another follows
  RestorePrevious = 8,    ///< disposal 3 on a frame that another follows
  LocalTables = 16,       ///< a frame with its own colour table
  Interlaced = 32,        ///< an interlaced frame
  LoopBlock = 64,         ///< a NETSCAPE2.0 loop count
};

unsigned ShownBy(const DecodedGif& gif) {
  unsigned shown = 0;
  for (std::size_t f = 0; f < gif.Frames.size(); ++f) {
    const auto& frame = gif.Frames[f];
    const bool followed = f + 1 < gif.Frames.size();
    if (frame.Left != 0 || frame.Top != 0 || frame.Width != gif.ScreenWidth ||
        frame.Height != gif.ScreenHeight)
      shown |= Cropped;
    for (const std::uint8_t index : frame.Indices)
      if (index == frame.TransparentIndex) shown |= Transparent;
    if (frame.Disposal == 2 && followed) shown |= RestoreBackground;
    if (frame.Disposal == 3 && followed) shown |= RestorePrevious;
    if (!frame.LocalColors.empty()) shown |= LocalTables;
    if (frame.Interlaced) shown |= Interlaced;
    if (frame.HasLoop) shown |= LoopBlock;
  }
  return shown;
}

/// One run of a tool in the case's temporary folder, which holds a copy of the sample book.
struct Step {
  Tool Using;
  std::vector<std::string> Args;
};

/// A file of the corpus: the runs that make it, in order, and what it must show.
struct ForeignFile {
  std::string Name;  ///< the case's name; the last step writes Name + ".gif" unless File says
  std::vector<Step> Steps;
  unsigned MustShow;
  std::string File = {};  ///< the file the last step writes, when not Name + ".gif"
};

void PrintTo(const ForeignFile& file, std::ostream* out) { *out << file.Name; }

std::vector<std::string> Then(std::vector<std::string> args, const std::string& last) {
  args.push_back(last);
  return args;
}

// One argument list per tool run, laid out as its command line reads.
// clang-format off

// ImageMagick: -layers optimize keeps only the part of a frame that changes (a cropped frame)
// and makes what stays the same within it transparent.
const std::vector<std::string> kOptimizedFrames = {
    "-size", "48x40", "-seed", "7", "plasma:fractal",
    "(", "-clone", "0", "-fill", "red", "-draw", "circle 20,20 26,26", ")",
    "(", "-clone", "1", "-fill", "blue", "-draw", "rectangle 5,5 15,30", ")",
    "(", "-clone", "2", "-fill", "yellow", "-draw", "line 0,39 47,0", ")",
    "-set", "delay", "10", "-loop", "0", "-layers", "optimize"};
// Small frames placed on a gradient, disposing to the screen before them and to the empty one;
// the last one three rows high, too short for interlacing's second pass (from row 4).
const std::vector<std::string> kDisposalFrames = {
    "-size", "40x30", "gradient:white-navy",
    "-dispose", "previous", "-page", "+4+3", "-size", "12x9", "xc:red",
    "-dispose", "background", "-page", "+20+12", "-size", "15x10", "xc:lime",
    "-dispose", "none", "-page", "+10+8", "-size", "8x3", "xc:orange",
    "-set", "delay", "20", "-loop", "3"};
// Whole-screen frames with a transparent colour, drawn over the first.
const std::vector<std::string> kTransparentFrames = {
    "-size", "36x28", "gradient:yellow-purple",
    "(", "-size", "36x28", "xc:white", "-fill", "black", "-draw", "rectangle 6,6 29,21",
    "-transparent", "white", ")",
    "(", "-size", "36x28", "xc:white", "-fill", "teal", "-draw", "circle 18,14 18,4",
    "-transparent", "white", ")",
    "-set", "delay", "15", "-loop", "0"};

// Pillow crops each frame to what changed since the one before (or since the empty screen after
// a disposal 2), so frames of other sizes and colours on one screen come out as small frames,
// each with its own table.
const std::string kPillowScript = R"(
from PIL import Image, ImageDraw
palette = [0, 0, 0, 255, 0, 0, 0, 200, 0, 0, 0, 255, 255, 255, 0, 255, 255, 255]
frames = []
for i, size in enumerate([40, 12, 24, 6, 30]):
    im = Image.new("P", (64, 48), 0)
    im.putpalette(palette + [0] * (768 - len(palette)))
    ImageDraw.Draw(im).rectangle([3 * i, 2 * i, 3 * i + size, 2 * i + size * 3 // 4], fill=i + 1)
    frames.append(im)
frames[0].save("Pillow.gif", save_all=True, append_images=frames[1:],
               duration=[100, 200, 300, 400, 500], loop=2, disposal=[0, 1, 2, 3, 1],
               transparency=0)
)";

// The corpus: every tool's command line is here.
const std::vector<ForeignFile> kCorpus = {
    {"ImageMagickOptimized",
     {{Tool::ImageMagick, Then(kOptimizedFrames, "ImageMagickOptimized.gif")}},
     Cropped | Transparent | LoopBlock},
    {"ImageMagickDisposal",
     {{Tool::ImageMagick, Then(kDisposalFrames, "ImageMagickDisposal.gif")}},
     Cropped | RestoreBackground | RestorePrevious | LocalTables | LoopBlock},
    {"ImageMagickTransparent",
     {{Tool::ImageMagick, Then(kTransparentFrames, "ImageMagickTransparent.gif")}},
     Transparent | LocalTables | LoopBlock},
    // Our own book, each page after the first cropped to the lines that change, its table cut
    // to two colours.
    {"GifsicleBook",
     {{Tool::Leafloom, {"-q", "-p", "24", "classics.txt"}},
      {Tool::Gifsicle, {"-O3", "classics/00001.gif", "-o", "GifsicleBook.gif"}}},
     Cropped | LoopBlock},
    {"GifsicleOptimizedImageMagick",
     {{Tool::ImageMagick, Then(kTransparentFrames, "whole.gif")},
      {Tool::Gifsicle, {"-O3", "whole.gif", "-o", "GifsicleOptimizedImageMagick.gif"}}},
     Cropped | Transparent | LoopBlock},
    // The disposal frames interlaced: 30, 9, 10 and 3 rows high.
    {"GifsicleInterlaced",
     {{Tool::ImageMagick, Then(kDisposalFrames, "plain.gif")},
      {Tool::Gifsicle, {"--interlace", "plain.gif", "-o", "GifsicleInterlaced.gif"}}},
     Cropped | Interlaced | RestoreBackground | RestorePrevious | LoopBlock},
    {"Pillow",
     {{Tool::Pillow, {"-c", kPillowScript}}},
     Cropped | Transparent | RestoreBackground | RestorePrevious | LocalTables | LoopBlock},
    // Our own books, whole pages each with its table, at settings that draw them otherwise.
    {"LeafloomDefault",
     {{Tool::Leafloom, {"-q", "-p", "30", "classics.txt"}}},
     LocalTables | LoopBlock, "classics/00001.gif"},
    {"LeafloomSmooth",
     {{Tool::Leafloom, {"-q", "-p", "12", "--smooth", "-W", "240", "-H", "320", "classics.txt"}}},
     LocalTables | LoopBlock, "classics/00001.gif"},
    {"LeafloomOctreeDithered",
     {{Tool::Leafloom, {"-q", "-p", "12", "--reduction", "octree", "--dither",
                        "floyd-steinberg", "classics.txt"}}},
     LocalTables | LoopBlock, "classics/00001.gif"},
};

// clang-format on

std::string Hex(std::uint32_t pixel) {
  std::ostringstream out;
  out << "0x" << std::hex << std::setw(8) << std::setfill('0') << pixel;
  return out.str();
}

/// Where two screens first differ, in words; empty when they are the same.
std::string FirstDifference(std::span<const ScreenPixel> walked,
                            const std::vector<ScreenPixel>& expected, int width) {
  if (walked.size() != expected.size())
    return std::to_string(walked.size()) + " pixels, giflib " + std::to_string(expected.size());
  for (std::size_t at = 0; at < expected.size(); ++at)
    if (walked[at] != expected[at])
      return "pixel (" + std::to_string(at % static_cast<std::size_t>(width)) + ", " +
             std::to_string(at / static_cast<std::size_t>(width)) + ") is " + Hex(walked[at]) +
             ", giflib " + Hex(expected[at]);
  return "";
}

/// Fails the test, naming the tool and how to install it, when a run of it cannot work.
void RequireTool(Tool tool) {
  const ToolInfo info = InfoOf(tool);
  const bool runnable = ::access(info.Program, X_OK) == 0;
  const CliResult probe =
      runnable ? testsupport::CliRunner(info.Program).Run(info.Probe) : CliResult{};
  ASSERT_TRUE(runnable && probe.exit == 0)
      << info.Name << " (" << info.Program << ", package " << info.Package
      << ") is missing or does not run: run scripts/setup to install it.\n"
      << probe.err;
}

class ForeignFiles : public testing::TestWithParam<ForeignFile> {};

/// Runs the case's tools in the folder; the path of the file they made.
void Make(const ForeignFile& file, const TempDir& dir, std::string& path) {
  std::filesystem::copy_file(LEAFLOOM_SAMPLE_BOOK, dir.File("classics.txt"));
  for (const Step& step : file.Steps) {
    ASSERT_NO_FATAL_FAILURE(RequireTool(step.Using));
    CliRunOptions options;
    options.WorkingFolder = dir.Path();
    const CliResult r = testsupport::CliRunner(InfoOf(step.Using).Program).Run(step.Args, options);
    ASSERT_EQ(r.exit, 0) << InfoOf(step.Using).Name << " failed:\n" << r.err;
  }
  path = dir.File(file.File.empty() ? file.Name + ".gif" : file.File);
}

TEST_P(ForeignFiles, WalkShowsWhatGiflibsFramesCompositeTo) {
  const ForeignFile& file = GetParam();
  const TempDir dir;
  std::string path;
  ASSERT_NO_FATAL_FAILURE(Make(file, dir, path));
  const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(path);
  const DecodedGif gif = testsupport::DecodeWithGiflib(bytes);
  ASSERT_GE(gif.Frames.size(), 2u);
  EXPECT_EQ(ShownBy(gif) & file.MustShow, file.MustShow)
      << "the tool no longer writes what this case is about (Shows flags)";
  const auto expected = testsupport::Composite(gif);

  TMemoryStream stream(bytes);
  FrameWalker walker(stream);
  EXPECT_EQ(walker.Screen().Width, gif.ScreenWidth);
  EXPECT_EQ(walker.Screen().Height, gif.ScreenHeight);
  std::optional<std::uint16_t> giflibLoop;
  std::size_t n = 0;
  while (walker.Next()) {
    ASSERT_LT(n, gif.Frames.size()) << "more frames than giflib reads";
    SCOPED_TRACE("frame " + std::to_string(n));
    const auto& frame = gif.Frames[n];
    const WalkedFrame& walked = walker.Frame();
    EXPECT_EQ(walked.Status, LZWStatus::Complete);
    EXPECT_EQ(walked.Place.Left, frame.Left);
    EXPECT_EQ(walked.Place.Top, frame.Top);
    EXPECT_EQ(walked.Place.Width, frame.Width);
    EXPECT_EQ(walked.Place.Height, frame.Height);
    EXPECT_EQ(walked.Place.Interlaced, frame.Interlaced);
    ASSERT_EQ(walked.Control.has_value(), frame.HasControl);
    if (walked.Control) {
      EXPECT_EQ(walked.Control->Delay, frame.DelayCs);
      EXPECT_EQ(walked.Control->Disposal, frame.Disposal);
      EXPECT_EQ(walked.Control->Transparent ? walked.Control->TransparentIndex : -1,
                frame.TransparentIndex);
    }
    ASSERT_EQ(FirstDifference(walker.Pixels(), expected[n], gif.ScreenWidth), "");
    if (frame.HasLoop && frame.LoopCount >= 0)
      giflibLoop = static_cast<std::uint16_t>(frame.LoopCount);
    ++n;
  }
  EXPECT_EQ(n, gif.Frames.size());
  EXPECT_TRUE(walker.Trailer());
  EXPECT_EQ(walker.LoopCount(), giflibLoop);
}

/// What a viewer sees of a file as giflib reads it: each run of one screen with its delays
/// added (a frame that changes nothing is only more time), and the loop count.
struct Viewed {
  std::vector<std::pair<std::vector<testsupport::CompositePixel>, long>> Runs;
  int Loop = -1;
  friend bool operator==(const Viewed&, const Viewed&) = default;
};

Viewed View(const DecodedGif& gif) {
  Viewed viewed;
  const auto screens = testsupport::Composite(gif);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const auto& frame = gif.Frames[i];
    if (!viewed.Runs.empty() && viewed.Runs.back().first == screens[i])
      viewed.Runs.back().second += frame.DelayCs;
    else
      viewed.Runs.emplace_back(screens[i], frame.DelayCs);
    if (frame.HasLoop && viewed.Loop < 0) viewed.Loop = frame.LoopCount;
  }
  return viewed;
}

// The optimiser, at every level, on every file: what giflib shows of the result is what it
// shows of the original, and a file it cannot make smaller stays as it was; from full on, the
// file is no larger than gifsicle -O3 makes it.
TEST_P(ForeignFiles, OptimisedFileShowsTheSameAndIsNoLarger) {
  const ForeignFile& file = GetParam();
  const TempDir dir;
  std::string path;
  ASSERT_NO_FATAL_FAILURE(Make(file, dir, path));
  const std::vector<std::uint8_t> original = testsupport::ReadFileBytes(path);
  const Viewed expected = View(testsupport::DecodeWithGiflib(original));
  ASSERT_NO_FATAL_FAILURE(RequireTool(Tool::Gifsicle));
  const std::string byGifsicle = dir.File("gifsicle-O3.gif");
  ASSERT_EQ(testsupport::CliRunner(InfoOf(Tool::Gifsicle).Program)
                .Run({"-O3", path, "-o", byGifsicle})
                .exit,
            0);
  const auto gifsicleBytes = static_cast<std::int64_t>(std::filesystem::file_size(byGifsicle));
  for (const OptimizeLevel level : {OptimizeLevel::Crop, OptimizeLevel::Full, OptimizeLevel::Max}) {
    SCOPED_TRACE(static_cast<int>(level));
    const std::string copy = dir.File("optimised.gif");
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    const OptimizeOutcome outcome = OptimizeGifFile(copy, level);
    const std::vector<std::uint8_t> now = testsupport::ReadFileBytes(copy);
    EXPECT_EQ(outcome.BytesBefore, static_cast<std::int64_t>(original.size()));
    if (level != OptimizeLevel::Crop) {
      EXPECT_LE(static_cast<std::int64_t>(now.size()), gifsicleBytes);
    }
    if (!outcome.Replaced) {
      EXPECT_TRUE(now == original) << "kept, yet changed";
      continue;
    }
    EXPECT_EQ(static_cast<std::int64_t>(now.size()), outcome.BytesAfter);
    EXPECT_LT(now.size(), original.size());
    EXPECT_TRUE(View(testsupport::DecodeWithGiflib(now)) == expected)
        << "the optimised file shows otherwise";
  }
  // Our own books always get smaller: their frames are whole pages with whole tables.
  if (file.Name.starts_with("Leafloom")) {
    const std::string copy = dir.File("full.gif");
    std::filesystem::copy_file(path, copy);
    EXPECT_TRUE(OptimizeGifFile(copy, OptimizeLevel::Full).Replaced);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ForeignFiles, testing::ValuesIn(kCorpus),
                         [](const testing::TestParamInfo<ForeignFile>& info) {
                           return info.param.Name;
                         });

}  // namespace
}  // namespace leafloom

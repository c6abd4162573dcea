// The frame-by-frame sink and the page workers against the document sink: every file a run
// writes must be the same bytes, whatever the settings and the number of workers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "conversion/ConversionRun.h"
#include "platform/Bitmap.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "tests/support/GifDecode.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testsupport::TempDir;
using Host = testsupport::RecordingHost;

// About 25 pages of mixed Chinese and Latin text with long and empty lines.
std::string Book() {
  // Five pieces mixing wide Chinese runs, a Latin word with a trailing space, Chinese punctuation
  // and a lone narrow letter, so that breaks fall between scripts and on marks.
  const std::string words[] = {Utf8ToAnsi("天地玄黄宇宙洪荒"), "Leafloom ",
                               Utf8ToAnsi("，日月盈昃。"), "x",
                               Utf8ToAnsi("辰宿列张寒来暑往秋收冬藏")};
  std::string text;
  // The seed is fixed, so every call builds the same book and the two conversions being compared
  // start from identical text.
  std::uint32_t state = 7;
  for (int line = 0; line < 160; ++line) {
    state = state * 1103515245u + 12345u;
    // Zero to eight pieces per line; zero gives the empty lines the book is meant to have.
    const int parts = static_cast<int>((state >> 16) % 9);
    // Each piece is chosen from a different bit window of the same state, so the pieces of one
    // line vary without advancing the generator.
    for (int i = 0; i < parts; ++i) text += words[(state >> (i + 3)) % 5];
    text += "\r\n";
  }
  return text;
}

// Everything a run leaves behind that the two sinks must agree on; the comparison checks every
// field.
struct Output {
  std::map<std::string, std::vector<std::uint8_t>> Files;  // relative path -> bytes
  // Paths the host reports as written, in the order it reports them, with the temporary folder's
  // prefix cut off.
  std::vector<std::string> Written;
  std::vector<std::int32_t> Frames;
  std::int64_t Previews = 0;
  // Either the exception's message or the host's last reported failure, with the temporary path
  // removed so runs in different folders compare equal.
  std::string Error;
  std::vector<std::string> Left;  // every entry of the folder afterwards
};

using RunSetup = std::function<void(ConversionSettings&, TFont&, Host&, const TempDir&)>;

// Each call makes its own folder and host, so one run's files can never be seen by the run it is
// compared with.
Output Convert(const RunSetup& setup, bool wholeDocument, int workers) {
  TempDir dir;
  Host host;
  host.Files = {dir.Write("book.txt", Book())};
  ConversionSettings settings;
  TFont font;
  // The setup runs before the worker count is set, so a case cannot override the number of workers
  // under test.
  setup(settings, font, host, dir);
  settings.Workers = workers;
  // The whole-document sink is built from the document settings and the streaming sink is not;
  // both get the same seconds per page.
  const FrameSinkFactory sink =
      [wholeDocument](const ConversionSettings& s) -> std::unique_ptr<IFrameSink> {
    if (wholeDocument) return std::make_unique<DocumentFrameSink>(s.Document, SecondsPerPage(s));
    return std::make_unique<StreamFrameSink>(SecondsPerPage(s));
  };
  Output out;
  // A thrown failure is recorded rather than ending the test, so the failure cases can compare
  // their messages and leftovers.
  try {
    RunConversion(host, settings, font, host.Files, sink);
  } catch (const Exception& e) {
    out.Error = e.what();
  }
  // A failure the host reports takes precedence over the exception text.
  if (!host.Failures.empty()) out.Error = host.Failures.back().Message;
  const std::size_t at = out.Error.find(dir.Path());
  // Only the first occurrence of the folder path is erased; a message naming it twice would keep
  // the second.
  if (at != std::string::npos) out.Error.erase(at, dir.Path().size());
  // Assumes each written path starts with the folder path, since the prefix is cut by length
  // alone.
  for (const std::string& path : host.Written)
    out.Written.push_back(path.substr(dir.Path().size()));
  out.Frames = host.WrittenFrames;
  out.Previews = host.Previews;
  // Only the folder itself and the "book" volume folder are listed; "book" is skipped when no
  // volume folder was made.
  for (const std::string sub : {"", "book"}) {
    if (!std::filesystem::is_directory(dir.File(sub))) continue;
    for (const std::string& name : dir.List(sub)) {
      const std::string relative = sub.empty() ? name : sub + "/" + name;
      out.Left.push_back(relative);
      // Only regular files ending in ".gif" are read, so a folder occupying a ".gif" name appears
      // in Left but not in Files.
      if (std::filesystem::is_regular_file(dir.File(relative)) && name.ends_with(".gif"))
        out.Files[relative] = testsupport::ReadFileBytes(dir.File(relative));
    }
  }
  return out;
}

void ExpectSameOutput(const RunSetup& setup) {
  // The reference is always the whole-document sink with one worker.
  const Output reference = Convert(setup, true, 1);
#ifdef __EMSCRIPTEN__
  // WebAssembly without threads draws with one page worker; no thread can start for more.
  const std::vector<int> workerCounts = {1};
#else
  const std::vector<int> workerCounts = {1, 2, 3};
#endif
  for (int workers : workerCounts) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const Output streamed = Convert(setup, false, workers);
    EXPECT_EQ(streamed.Error, reference.Error);
    EXPECT_EQ(streamed.Written, reference.Written);
    EXPECT_EQ(streamed.Frames, reference.Frames);
    EXPECT_EQ(streamed.Previews, reference.Previews);
    EXPECT_EQ(streamed.Left, reference.Left);
    // An assertion, because a file present in one run and missing in the other would make the
    // lookup below throw.
    ASSERT_EQ(streamed.Files.size(), reference.Files.size());
    for (const auto& [name, bytes] : reference.Files) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(streamed.Files.at(name) == bytes) << "files differ";
    }
  }
}

struct Case {
  const char* Name;
  RunSetup Apply;
};

class SameBytes : public testing::TestWithParam<Case> {};

TEST_P(SameBytes, AsTheWholeDocument) {
  const Output reference = Convert(GetParam().Apply, true, 1);
  // A run that writes no GIF would make every comparison pass trivially; the reference's error is
  // printed to explain the failure.
  ASSERT_FALSE(reference.Files.empty()) << reference.Error;
  // Each file must also be a GIF that an independent decoder reads in full.
  for (const auto& [name, bytes] : reference.Files) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(testsupport::DecodeWithGiflib(bytes).Frames.empty());
  }
  // The reference is converted again inside, so the check relies on repeated runs with the same
  // settings giving the same bytes.
  ExpectSameOutput(GetParam().Apply);
}

// Dithering defaults to none, so a case names diffusion only where it tests it.
void Reduction(ConversionSettings& s, TReductionMode mode, TDitherMode dither = NoDiffusion) {
  s.Document.ReductionChoice = mode;
  s.Document.DitherChoice = dither;
}

INSTANTIATE_TEST_SUITE_P(Settings, SameBytes,
                         testing::Values(Case{"Defaults", [](auto&, auto&, auto&, auto&) {}},
                                         Case{"VolumesOfFour",
                                              [](auto&, auto&, Host& h, auto&) { h.Volume = 4; }},
                                         Case{"SmoothGlyphs", [](auto&, TFont& f, auto&,
                                                                 auto&) { f.Smooth = true; }},
                                         Case{"SmoothGlyphsTrueColour",
                                              [](ConversionSettings& s, TFont& f, auto&, auto&) {
                                                f.Smooth = true;
                                                // Smoothed glyphs kept in true colour, where the
                                                // greys of the smoothing survive into the frames.
                                                Reduction(s, KeepTrueColor);
                                              }},
                                         Case{"SystemDefault",
                                              [](ConversionSettings& s, auto&, auto&, auto&) {
                                                Reduction(s, SystemDefaultPalette);
                                              }},
                                         Case{"ScreenHalftone",
                                              [](ConversionSettings& s, auto&, auto&, auto&) {
                                                Reduction(s, ScreenHalftonePalette);
                                              }},
                                         Case{"FourGray",
                                              [](ConversionSettings& s, TFont& f, auto&, auto&) {
                                                f.Smooth = true;
                                                Reduction(s, FourGrayPalette);
                                              }},
                                         Case{"BlackWhite",
                                              [](ConversionSettings& s, auto&, auto&, auto&) {
                                                Reduction(s, BlackWhitePalette);
                                              }},
                                         Case{"GrayRamp",
                                              [](ConversionSettings& s, auto&, auto&, auto&) {
                                                Reduction(s, GrayRampPalette);
                                              }},
                                         Case{"OctreeFourBits",
                                              [](ConversionSettings& s, TFont& f, auto&, auto&) {
                                                f.Smooth = true;
                                                Reduction(s, OctreeColors);
                                                // Four quantizer bits, a smaller octree than the one
                                                // that fails further down.
                                                s.Document.QuantizerBits = 4;
                                              }},
                                         Case{"OctreeSystem",
                                              [](ConversionSettings& s, auto&, auto&, auto&) {
                                                Reduction(s, OctreeWithSystemColors);
                                              }},
                                         Case{"FloydSteinbergSmooth",
                                              [](ConversionSettings& s, TFont& f, auto&, auto&) {
                                                f.Smooth = true;
                                                Reduction(s, WebCubePalette,
                                                          FloydSteinbergDiffusion);
                                              }},
                                         Case{"StevensonArce",
                                              [](ConversionSettings& s, auto&, auto&, auto&) {
                                                Reduction(s, WebCubePalette,
                                                          StevensonArceDiffusion);
                                              }},
                                         Case{"RunLengthVolumes",
                                              [](ConversionSettings& s, auto&, Host& h, auto&) {
                                                s.Document.EncoderChoice = RunLengthEncoding;
                                                // Run-length encoding combined with volume
                                                // splitting, so each volume's bytes come from that
                                                // encoder.
                                                h.Volume = 7;
                                              }},
                                         Case{"SmallestScreen",
                                              [](ConversionSettings& s, auto&, auto&, auto&) {
                                                s.PhoneScreenWidth = 24;
                                                // A very small screen, on which few characters fit
                                                // per line and per page.
                                                s.PhoneScreenHeight = 91;
                                              }},
                                         Case{
                                             "CompactLayoutSizeCappedVolumes",
                                             [](ConversionSettings& s, auto&, Host& h, auto&) {
                                               s.Layout = PageLayout::Compact;
                                               // A byte cap per volume together with a page count
                                               // per volume, so volumes may end on either limit.
                                               s.MaxVolumeBytes = 9000;
                                               h.Volume = 6;
                                             }},
                                         Case{"OddSizeVolumes",
                                              [](ConversionSettings& s, auto&, Host& h, auto&) {
                                                s.PhoneScreenWidth = 37;
                                                s.PhoneScreenHeight = 203;
                                                // A non-positive custom duration together with an
                                                // odd screen size and volumes of three pages.
                                                s.CustomSeconds = -1;
                                                h.Volume = 3;
                                              }},
                                         // Splitting turned on in the middle of the book: the file
                                         // started next to the book ends up in the volume folder,
                                         // made when the first volume is due.
                                         Case{"SplittingTurnedOn",
                                              [](auto&, auto&, Host& h, auto&) {
                                                // The host calls this as pages are reported; it
                                                // captures the host by reference, which outlives the
                                                // run inside Convert.
                                                h.OnPage = [&h](std::int64_t pages) {
                                                  if (pages == 5) h.Volume = 3;
                                                };
                                              }},
                                         Case{"SplittingTurnedOff",
                                              [](auto&, auto&, Host& h, auto&) {
                                                h.Volume = 4;
                                                h.OnPage = [&h](std::int64_t pages) {
                                                  // From the sixth page on, Volume is -1, which the
                                                  // case name treats as splitting turned off.
                                                  if (pages == 6) h.Volume = -1;
                                                };
                                              }}),
                         [](const testing::TestParamInfo<Case>& info) {
                           // The case names become the test names, so they must stay valid
                           // identifiers and unique.
                           return std::string(info.param.Name);
                         });

// Failures: the same message, the same files written before it, and nothing half-written.
TEST(SameFailures, AsTheWholeDocument) {
  const RunSetup cases[] = {
      // The target name is taken by a folder: the rename at the end fails.
      [](auto&, auto&, auto&, const TempDir& d) {
        // A folder occupies the name the finished file would be renamed to.
        std::filesystem::create_directory(d.File("book.txt.gif"));
      },
      // The third volume's name is taken by a folder.
      [](auto&, auto&, Host& h, const TempDir& d) {
        h.Volume = 5;
        // create_directories also makes the "book" volume folder, so the folder is already there
        // before the run starts.
        std::filesystem::create_directories(d.File("book/00003.gif"));
      },
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    // The reference must actually fail with this message; otherwise a case that has stopped
    // failing would still pass by agreeing with itself.
    ASSERT_THAT(Convert(cases[i], true, 1).Error, testing::StartsWith("Cannot create file"));
    ExpectSameOutput(cases[i]);
  }
  // Pages that cannot become frames (an octree of 512 colours): the first one ends the run.
  const RunSetup badPage = [](ConversionSettings& s, auto&, Host& h, auto&) {
    h.Volume = 2;
    s.Document.ReductionChoice = OctreeColors;
    s.Document.QuantizerBits = 9;
  };
  // The exact message is required, not just a prefix, before the sinks are compared on it.
  ASSERT_EQ(Convert(badPage, true, 1).Error, "Range check error");
  ExpectSameOutput(badPage);
}

}  // namespace
}  // namespace leafloom

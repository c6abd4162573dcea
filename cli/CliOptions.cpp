/*
 * Registers the command line's options on a CLI11 app and turns what they gather into conversion
 * settings. AddOptions binds each option to a field of CliOptions or its settings, with validators
 * that turn bad values into parse errors. Named choices are carried as plain int numbers through
 * name tables, and optimisation levels and byte counts are kept as text. FinishOptions must run
 * after a successful parse: it resolves a bare "true" level to "full", casts the numbers back to
 * their enum types, parses the byte count and passes the settings through Normalised.
 * ParseByteCount serves both the parse-time check and the final conversion, so both read a byte
 * count the same way.
 */
#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>

#include "conversion/ConversionRun.h"
#include "platform/CodePage.h"

namespace leafloom::cli {

// Any other name gives none, "true" included, so callers that accept the bare flag must handle
// "true" themselves, as LevelCheck and FinishOptions do.
std::optional<OptimizeLevel> OptimizeLevelNamed(const std::string& name) {
  if (name == "crop") return OptimizeLevel::Crop;
  if (name == "full") return OptimizeLevel::Full;
  if (name == "max") return OptimizeLevel::Max;
  return std::nullopt;
}

namespace {

template <class Choice>
using NameTable = std::map<std::string, Choice>;

// The keys are the words accepted on the command line; std::map keeps them sorted, so Names and
// CLI11's messages list them alphabetically rather than in this order.
const NameTable<TReductionMode> kReductions = {
    {"keep-true-color", KeepTrueColor},
    {"system-default", SystemDefaultPalette},
    {"screen-halftone", ScreenHalftonePalette},
    {"four-gray", FourGrayPalette},
    {"black-white", BlackWhitePalette},
    {"gray-ramp", GrayRampPalette},
    {"web-cube", WebCubePalette},
    {"octree", OctreeColors},
    {"octree-system", OctreeWithSystemColors},
};

const NameTable<TDitherMode> kDithers = {
    {"none", NoDiffusion},
    {"floyd-steinberg", FloydSteinbergDiffusion},
    {"stucki", StuckiDiffusion},
    {"sierra", SierraDiffusion},
    {"jarvis-judice-ninke", JarvisJudiceNinkeDiffusion},
    {"stevenson-arce", StevensonArceDiffusion},
    {"burkes", BurkesDiffusion},
};

const NameTable<TEncoderChoice> kEncoders = {{"lzw", LZWEncoding}, {"rle", RunLengthEncoding}};

const NameTable<PaletteChoice> kPalettes = {{"default", PaletteChoice::Standard},
                                            {"compact", PaletteChoice::Compact}};

const NameTable<PageLayout> kLayouts = {{"default", PageLayout::Standard},
                                        {"compact", PageLayout::Compact}};

const NameTable<LineBreaking> kLineBreakings = {{"default", LineBreaking::Standard},
                                                {"chinese", LineBreaking::Chinese}};

// A byte count with an optional k or M suffix (powers of 1024); 0 or less when it is none.
std::int64_t ParseByteCount(const std::string& text) {
  // Worked example: "64k" reads 64, leaves rest on the 'k' as the last character, takes unit 1024
  // and gives 65536. "64kb", "64 k" and "-5" all give 0.
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [rest, failure] = std::from_chars(text.data(), end, value);
  // Zero and negative counts are refused here, so callers can treat any result of 0 or less as
  // "not a byte count".
  if (failure != std::errc() || value <= 0) return 0;
  std::int64_t unit = 1;
  // A suffix counts only as the single last character; only 'M' is accepted for mebibytes, not
  // 'm'.
  if (rest + 1 == end && (*rest == 'k' || *rest == 'K'))
    unit = 1024;
  else if (rest + 1 == end && *rest == 'M')
    unit = 1024 * 1024;
  else if (rest != end)
    return 0;
  // Checked before multiplying, so a count too large for the unit gives 0 instead of overflowing;
  // for example, any value above max / 1048576 with 'M'.
  if (value > std::numeric_limits<std::int64_t>::max() / unit) return 0;
  return value * unit;
}

// The levels of --optimize and --optimize-gif; the flag alone gives "true".
CLI::Validator LevelCheck() {
  return CLI::Validator(
      [](std::string& level) {
        // An empty string accepts the value. A flag given without "=LEVEL" arrives here as "true",
        // which is accepted and later read as full.
        return level == "true" || OptimizeLevelNamed(level)
                   ? std::string()
                   : "level " + level + " is none of crop, full and max";
      },
      "");
}

template <class Choice>
std::string Names(const NameTable<Choice>& table) {
  std::string names;
  // For kEncoders this gives "lzw|rle".
  for (const auto& [name, value] : table) names += (names.empty() ? "" : "|") + name;
  return names;
}

// CLI11 reads and prints 8-bit values as characters, so the choices travel as plain numbers
// until FinishOptions.
template <class Choice>
CLI::Validator ChoiceOf(const NameTable<Choice>& table) {
  // CheckedTransformer replaces the name typed with its number's text, which CLI11 then stores
  // into the int field; a name not in the table fails the parse.
  std::map<std::string, int> numbers;
  for (const auto& [name, value] : table) numbers.emplace(name, static_cast<int>(value));
  return CLI::CheckedTransformer(numbers).description("");
}

}  // namespace

void AddOptions(CLI::App& app, CliOptions& o) {
  ConversionSettings& s = o.Settings;
  // At least one BOOK must be given, or parsing fails.
  app.add_option("BOOK", o.Books,
                 "text files to convert, - for standard input (with --info or --optimize-gif: "
                 "GIF files)")
      ->required();
  app.add_option("-o,--output", o.Output,
                 "with one book, its GIF (with volumes: their folder); with several books, or a "
                 "PATH ending in / or naming a folder, the folder that takes each book's files; "
                 "- for standard output")
      ->type_name("PATH")
      ->check(CLI::Validator(
          [](std::string& path) { return path.empty() ? std::string("empty path") : ""; }, ""));
  app.add_flag("-r,--recursive", o.Recursive,
               "a folder given as a book stands for every .txt file below it (links to folders "
               "are not followed); with -o the folders below are made there too");
  app.add_flag("--info", o.Info,
               "describe each GIF file named, frame by frame, instead of converting; the "
               "conversion options are ignored");
  // Flags with an optional value: --optimize-gif or --optimize-gif=LEVEL, so that the file
  // after it is never taken for a level.
  app.add_flag("--optimize-gif", o.OptimizeGif,
               "optimise each GIF file named in place instead of converting (=crop: frames "
               "cropped and tables cut, no transparency added; =full, the default: also "
               "unchanged pixels made transparent where shorter; =max: also a slower search "
               "for shorter code); the file is replaced only once the new one, read back, "
               "shows every page the same")
      ->check(LevelCheck())
      ->option_text("[=crop|full|max]");
  app.add_flag("--optimize", o.Optimize,
               "write optimised frames while converting (=crop|full|max as for --optimize-gif; "
               "the first frame of every file whole)")
      ->check(LevelCheck())
      ->option_text("[=crop|full|max]");

  app.add_option("-s,--seconds", s.CustomSeconds, "seconds per page, 1 to 655 (0 or absent: 5)")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) {
            // What is not a number is left to the option's own conversion to report.
            std::int32_t seconds = 0;
            const auto [end, failure] =
                std::from_chars(text.data(), text.data() + text.size(), seconds);
            // Text that is not a whole number passes this check, so that converting it into
            // CustomSeconds reports the error instead.
            if (failure != std::errc() || end != text.data() + text.size()) return std::string();
            try {
              // The range rule lives in RequireSecondsPerPage; the message it throws becomes the
              // parse error.
              RequireSecondsPerPage(seconds);
            } catch (const std::exception& e) {
              return std::string(e.what());
            }
            return std::string();
          },
          ""));
  app.add_option("-W,--width", s.PhoneScreenWidth, "phone screen width in pixels")
      ->type_name("N")
      ->capture_default_str();
  app.add_option("-H,--height", s.PhoneScreenHeight, "phone screen height in pixels")
      ->type_name("N")
      ->capture_default_str();
  app.add_option("-p,--pages-per-volume", s.PagesPerVolume,
                 "split books into volumes of N pages (0: one GIF per book)")
      ->type_name("N")
      ->capture_default_str();
  app.add_option("-e,--encoding", s.Encoding,
                 "how books are decoded: auto (UTF-16 after its byte-order mark, UTF-8 when the "
                 "file is valid UTF-8 or starts with its byte-order mark, otherwise GB18030), gbk, "
                 "gb18030, big5, utf-8, utf-16, utf-16le, utf-16be, or any name iconv knows")
      ->type_name("NAME")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](std::string& name) {
            return IsKnownEncoding(name) ? std::string() : "unknown encoding: " + name;
          },
          ""));

  app.add_option("--font", o.Font.Name,
                 "font family (\"宋体\" resolves to the installed song face)")
      ->type_name("FAMILY")
      ->capture_default_str();
  app.add_option("--font-file", o.Font.File, "a font file to use instead")->type_name("PATH");
  // A size of 0 is refused here, even though FontSize 0 is the default that keeps the font's own
  // size.
  app.add_option("--font-size", o.FontSize, "the face's size in pixels (default 12)")
      ->type_name("PIXELS")
      ->check(CLI::Range(1, kLargestFontSize).description(""));
  app.add_flag("--smooth", o.Font.Smooth, "draw smoothed outlines instead of a bitmap strike");

  app.add_option("--encoder", o.Encoder, "image data coding: lzw (default) or rle")
      ->type_name(Names(kEncoders))
      ->transform(ChoiceOf(kEncoders));
  app.add_option("--reduction", o.Reduction,
                 "colour reduction (default web-cube): " + Names(kReductions))
      ->type_name("NAME")
      ->transform(ChoiceOf(kReductions));
  app.add_option("--dither", o.Dither, "error diffusion (default none): " + Names(kDithers))
      ->type_name("NAME")
      ->transform(ChoiceOf(kDithers));
  app.add_option("--palette", o.Palette,
                 "colour tables: default, or compact (the colours each page uses)")
      ->type_name(Names(kPalettes))
      ->transform(ChoiceOf(kPalettes));
  app.add_option("--layout", o.Layout, "page margins: default, or compact (one empty line on top)")
      ->type_name(Names(kLayouts))
      ->transform(ChoiceOf(kLayouts));
  app.add_option("--line-breaking", o.LineBreak,
                 "default, or chinese (no closing mark starts a line, no opening mark ends one)")
      ->type_name(Names(kLineBreakings))
      ->transform(ChoiceOf(kLineBreakings));
  app.add_flag("--chapters", s.Chapters, "start a new page at every chapter heading");
  app.add_flag("--volume-per-chapter", s.VolumePerChapter,
               "start a new volume at every chapter heading, listed in contents.txt");
  // Kept as text while parsing; this check and FinishOptions both go through ParseByteCount, so
  // any value accepted here converts to a positive count.
  app.add_option("--max-volume-bytes", o.MaxVolumeBytes,
                 "split books into volumes of at most N bytes (k, M: times 1024, 1024 x 1024)")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) {
            return ParseByteCount(text) > 0 ? std::string() : "not a byte count: " + text;
          },
          ""));
  app.add_option("--colour-bits", s.Document.QuantizerBits, "colour bits of the octree quantizer")
      ->type_name("N")
      ->capture_default_str();

  // Set before the option is added, so that without -j the settings hold 0 (one thread per core)
  // whatever ConversionSettings starts with.
  s.Workers = 0;  // the command line uses every core unless told otherwise
  app.add_option("-j,--jobs", s.Workers,
                 "threads that draw and encode pages (0 or absent: one per core)")
      ->type_name("N")
      ->check(CLI::Validator(CLI::NonNegativeNumber).description(""));
  app.add_flag("-q,--quiet", o.Quiet, "no progress display");
}

void FinishOptions(CliOptions& o) {
  // OptimizeGif stays a level name for its caller, only with the bare flag's "true" replaced by
  // "full".
  if (o.OptimizeGif == "true") o.OptimizeGif = "full";
  if (o.Optimize == "true") o.Optimize = "full";
  // When --optimize is absent, Settings.Optimize keeps its value; a level that passed LevelCheck
  // always maps to a value here.
  if (!o.Optimize.empty()) o.Settings.Optimize = OptimizeLevelNamed(o.Optimize);
  // These casts are sound because CheckedTransformer only lets numbers from the tables through,
  // and the defaults come from the same enums.
  o.Settings.Palette = static_cast<PaletteChoice>(o.Palette);
  o.Settings.Layout = static_cast<PageLayout>(o.Layout);
  o.Settings.LineBreak = static_cast<LineBreaking>(o.LineBreak);
  // Settings.MaxVolumeBytes keeps its value unless the option was given.
  if (!o.MaxVolumeBytes.empty()) o.Settings.MaxVolumeBytes = ParseByteCount(o.MaxVolumeBytes);
  // The size is stored negated in Font.Height; a FontSize of 0 leaves Height as it was.
  if (o.FontSize > 0) o.Font.Height = -o.FontSize;
  o.Settings.Document.ReductionChoice = static_cast<TReductionMode>(o.Reduction);
  o.Settings.Document.DitherChoice = static_cast<TDitherMode>(o.Dither);
  o.Settings.Document.EncoderChoice = static_cast<TEncoderChoice>(o.Encoder);
  // Runs last, after every field is filled in, so Normalised sees the final combination of
  // settings.
  o.Settings = Normalised(o.Settings);
}

}  // namespace leafloom::cli

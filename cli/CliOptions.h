#pragma once
// The command line's options: one table from flags to conversion settings, so that new options
// are one more entry.

#include <optional>
#include <string>
#include <vector>

#include "conversion/ConversionHost.h"
#include "platform/Font.h"

namespace CLI {
class App;
}

namespace leafloom::cli {

struct CliOptions {
  std::vector<std::string> Books;
  ConversionSettings Settings;
  TFont Font;
  bool Quiet = false;
  /// -o: where the files go instead of beside each book ("-": standard output); empty: beside.
  std::string Output;
  /// -r: a folder given as a book stands for the .txt files below it.
  bool Recursive = false;
  /// --info: the positional arguments are GIF files to describe, and nothing is converted.
  bool Info = false;
  /// --optimize-gif[=LEVEL]: the positional arguments are GIF files to optimise in place;
  /// empty when not asked for.
  std::string OptimizeGif;
  /// --optimize[=LEVEL] while converting; empty when not asked for.
  std::string Optimize;
  /// --font-size in pixels; 0 keeps the font's own size.
  int FontSize = 0;
  // Named choices, held as plain numbers while parsing (CLI11 prints 8-bit values as characters).
  int Reduction = TGIFDocumentSettings{}.ReductionChoice;
  int Dither = TGIFDocumentSettings{}.DitherChoice;
  int Encoder = TGIFDocumentSettings{}.EncoderChoice;
  int Palette = static_cast<int>(PaletteChoice::Standard);
  int Layout = static_cast<int>(PageLayout::Standard);
  int LineBreak = static_cast<int>(LineBreaking::Standard);
  std::string MaxVolumeBytes;
};

/// crop, full or max; none for any other name.
std::optional<OptimizeLevel> OptimizeLevelNamed(const std::string& name);

/// Registers every option on the app, writing into options when parsed.
void AddOptions(CLI::App& app, CliOptions& options);

/// Moves what the options gathered into the settings; call after a successful parse.
void FinishOptions(CliOptions& options);

}  // namespace leafloom::cli

#include "cli/CliOptions.h"

#include <cstdint>
#include <map>

#include <CLI/CLI.hpp>

#include "platform/CodePage.h"

namespace leafloom::cli {

namespace {

const std::map<std::string, int> kReductions = {
    {"keep-true-color", 0}, {"system-default", 1}, {"screen-halftone", 2},
    {"four-gray", 3},       {"black-white", 4},    {"gray-ramp", 5},
    {"web-cube", 6},        {"octree", 7},         {"octree-system", 8},
};

const std::map<std::string, int> kDithers = {
    {"none", 0},   {"floyd-steinberg", 1},     {"stucki", 2}, {"sierra", 3},
    {"jarvis-judice-ninke", 4}, {"stevenson-arce", 5}, {"burkes", 6},
};

const std::map<std::string, int> kEncoders = {{"lzw", 0}, {"rle", 1}};

std::string Names(const std::map<std::string, int>& table) {
  std::string names;
  for (const auto& [name, value] : table) names += (names.empty() ? "" : "|") + name;
  return names;
}

CLI::Validator Choice(const std::map<std::string, int>& table) {
  return CLI::CheckedTransformer(table).description("");
}

}  // namespace

void AddOptions(CLI::App& app, CliOptions& o) {
  ConversionSettings& s = o.Settings;
  app.add_option("BOOK", o.Books, "text files to convert")->required();

  app.add_option("-s,--seconds", s.CustomSeconds, "seconds per page (0 or absent: 5)")->type_name("N");
  app.add_option("-W,--width", s.PhoneScreenWidth, "phone screen width in pixels")
      ->type_name("N")->capture_default_str();
  app.add_option("-H,--height", s.PhoneScreenHeight, "phone screen height in pixels")
      ->type_name("N")->capture_default_str();
  app.add_option("-p,--pages-per-volume", s.PagesPerVolume,
                 "split books into volumes of N pages (0: one GIF per book)")
      ->type_name("N")->capture_default_str();
  app.add_option("-e,--encoding", s.Encoding,
                 "how books are decoded: auto (UTF-8 when the file is valid UTF-8 or starts with "
                 "its byte-order mark, otherwise GB18030), gbk, gb18030, big5, utf-8, or any "
                 "name iconv knows")
      ->type_name("NAME")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](std::string& name) {
            return IsKnownEncoding(name) ? std::string() : "unknown encoding: " + name;
          },
          ""));

  app.add_option("--font", o.Font.Name, "font family (\"宋体\" resolves to the installed song face)")
      ->type_name("FAMILY")
      ->capture_default_str();
  app.add_option("--font-file", o.Font.File, "a font file to use instead")->type_name("PATH");
  app.add_flag("--smooth", o.Font.Smooth, "draw smoothed outlines instead of a bitmap strike");

  app.add_option("--encoder", o.Encoder, "image data coding: lzw (default) or rle")
      ->type_name(Names(kEncoders))
      ->transform(Choice(kEncoders));
  app.add_option("--reduction", o.Reduction, "colour reduction (default web-cube): " + Names(kReductions))
      ->type_name("NAME")
      ->transform(Choice(kReductions));
  app.add_option("--dither", o.Dither, "error diffusion (default none): " + Names(kDithers))
      ->type_name("NAME")
      ->transform(Choice(kDithers));
  app.add_option("--colour-bits", s.QuantizerBits, "colour bits of the octree quantizer")
      ->type_name("N")->capture_default_str();

  s.Workers = 0;  // the command line uses every core unless told otherwise
  app.add_option("-j,--jobs", s.Workers, "threads that draw and encode pages (0 or absent: one per core)")
      ->type_name("N")
      ->check(CLI::Validator(CLI::NonNegativeNumber).description(""));
  app.add_flag("-q,--quiet", o.Quiet, "no progress display");
}

void FinishOptions(CliOptions& o) {
  o.Settings.ReductionChoice = static_cast<std::uint8_t>(o.Reduction);
  o.Settings.DitherChoice = static_cast<std::uint8_t>(o.Dither);
  o.Settings.EncoderChoice = static_cast<std::uint8_t>(o.Encoder);
}

}  // namespace leafloom::cli

#include "cli/GifInfo.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "gif/stream/FrameSequence.h"
#include "gif/stream/LZWDecoder.h"
#include "platform/Stream.h"

namespace leafloom::cli {

namespace {

// Warnings read before the file's own line wait for it, so that every line after a file's line
// is that file's. Past this many the line goes out with what is known by then, so that a file
// of endless faulty blocks cannot make them pile up.
constexpr std::size_t kMostHeldWarnings = 64;

class InfoLines {
 public:
  InfoLines(const std::string& path, std::ostream& out) : path_(path), out_(out) {}

  void Head(const std::string& versionText, const LogicalScreenRecord& screen) {
    // Whatever the file says, as printable text.
    version_ = versionText;
    for (char& c : version_)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    width_ = screen.Width;
    height_ = screen.Height;
    globalEntries_ = screen.GlobalTable.Entries.size();
    headRead_ = true;
  }

  /// The last loop block counts, wherever it stands (a player decides whether to start again
  /// once it has read to the end): one after the file's line is said where it stands.
  void Loop(std::uint16_t count, std::int64_t framesBefore) {
    if (!headWritten_) {
      loop_ = count;
      return;
    }
    Warning("loop block after frame " + std::to_string(framesBefore) + ": " + LoopText(count));
  }
  void Warning(const std::string& text) {
    if (headWritten_) {
      out_ << "warning: " << text << '\n';
      return;
    }
    held_.push_back(text);
    if (held_.size() >= kMostHeldWarnings) WriteHead();
  }

  /// The file's line, once, then the warnings held for it; nothing before the head is read.
  void WriteHead() {
    if (headWritten_ || !headRead_) return;
    headWritten_ = true;
    out_ << path_ << ": "
         << "GIF" << version_ << ", screen " << width_ << " x " << height_ << ", global table "
         << globalEntries_ << ", ";
    out_ << (loop_ ? LoopText(*loop_) : "no loop block") << '\n';
    for (const std::string& text : held_) out_ << "warning: " << text << '\n';
    held_ = {};
  }

  /// control: the graphic control block before the frame, null for none.
  void Frame(std::int64_t number, const ImageRecord& image, const GraphicControlRecord* control) {
    const ImagePlacement& place = image.Place;
    out_ << "frame " << number << ": at " << place.Left << ',' << place.Top << ", " << place.Width
         << " x " << place.Height << ", local table " << image.LocalTable.Entries.size() << ", ";
    if (control)
      out_ << "delay " << std::int32_t{control->Delay} * 10 << " ms";
    else
      out_ << "no delay";
    out_ << ", disposal " << (control ? std::int32_t{control->Disposal} : 0) << ", ";
    if (control && control->Transparent)
      out_ << "transparent index " << std::int32_t{control->TransparentIndex};
    else
      out_ << "opaque";
    out_ << ", " << (place.Interlaced ? "interlaced" : "not interlaced") << '\n';
  }

  /// The fault's line; returns it without the line end, for the file's line on standard error.
  std::string FrameFault(std::int64_t number, LZWStatus status) {
    const std::string fault =
        "frame " + std::to_string(number) + ": " +
        (status == LZWStatus::EndedEarly ? "Premature end of data" : "Invalid LZW code");
    out_ << fault << '\n';
    return fault;
  }

 private:
  static std::string LoopText(std::uint16_t count) {
    return count == 0 ? "loop forever" : "loop " + std::to_string(count);
  }

  const std::string& path_;
  std::ostream& out_;
  bool headRead_ = false;
  bool headWritten_ = false;
  std::string version_;  // as the file says it
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  std::size_t globalEntries_ = 0;
  std::optional<std::uint16_t> loop_;
  std::vector<std::string> held_;
};

}  // namespace

bool WriteGifInfo(const std::string& path, std::ostream& out, std::ostream& err) {
  InfoLines lines(path, out);
  // The first damaged frame, named again on standard error once the file is read, so that
  // standard error names every file that fails, whatever failed it.
  std::string firstFault;
  try {
    // "-" is standard input; the reader only reads on, so a pipe serves as well as a file.
    TFileStream file(path == "-" ? "/dev/stdin" : path, TFileStream::Mode::OpenRead);
    FrameSequence sequence(file, {}, [&](const std::string& text) { lines.Warning(text); });
    lines.Head(sequence.VersionText(), sequence.Screen());
    sequence.OnExtension([&](const ExtensionRecord& record) {
      if (const auto* loop = std::get_if<LoopRecord>(&record))
        lines.Loop(loop->LoopCount, sequence.Number() + 1);
    });

    // One decoder and one frame's indices, reused: the data is decoded only to know it whole.
    LZWDecoder decoder;
    std::vector<std::uint8_t> indices;
    while (sequence.Next()) {
      lines.WriteHead();
      const std::int64_t number = sequence.Number() + 1;
      lines.Frame(number, sequence.Image(), sequence.Control());
      const LZWStatus status = sequence.ReadIndices(decoder, indices, 0);
      if (status != LZWStatus::Complete) {
        const std::string fault = lines.FrameFault(number, status);
        if (firstFault.empty()) firstFault = fault;
      }
    }
    lines.WriteHead();
    if (const std::string warning = sequence.EndWarning(); !warning.empty()) lines.Warning(warning);
    // What follows the trailer is not read.
  } catch (const std::exception& e) {
    lines.WriteHead();
    out.flush();
    err << path << ": " << e.what() << '\n';
    return false;
  }
  if (firstFault.empty()) return true;
  out.flush();
  err << path << ": " << firstFault << '\n';
  return false;
}

}  // namespace leafloom::cli

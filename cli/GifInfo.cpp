#include "cli/GifInfo.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "gif/LZWDecoder.h"
#include "gif/RecordReader.h"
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

  /// Only a loop block before the first frame counts: players decide on looping before they
  /// show anything.
  void Loop(std::uint16_t count) {
    if (!headWritten_ && !loop_) loop_ = count;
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
    if (!loop_)
      out_ << "no loop block";
    else if (*loop_ == 0)
      out_ << "loop forever";
    else
      out_ << "loop " << *loop_;
    out_ << '\n';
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
    GIFRecordReader reader(file, {}, [&](const std::string& text) { lines.Warning(text); });
    LogicalScreenRecord screen;
    reader.ReadHead(screen);
    lines.Head(reader.VersionText(), screen);

    // One decoder and one frame's indices, reused: the data is decoded only to know it whole.
    LZWDecoder decoder;
    std::vector<std::uint8_t> indices;
    // A graphic control block belongs to the graphic that follows it.
    GraphicControlRecord control;
    bool controlled = false;
    std::int64_t frames = 0;
    std::int64_t strayBytes = 0;
    for (;;) {
      const GIFBlock block = reader.NextBlock();
      if (block == GIFBlock::Unknown) {
        ++strayBytes;
        continue;
      }
      if (strayBytes > 0) {
        lines.Warning("stray bytes skipped: " + std::to_string(strayBytes));
        strayBytes = 0;
      }
      if (block == GIFBlock::Extension) {
        const std::optional<ExtensionRecord> record = reader.ReadExtension();
        if (!record) continue;
        if (const auto* graphic = std::get_if<GraphicControlRecord>(&*record)) {
          control = *graphic;
          controlled = true;
        } else if (const auto* loop = std::get_if<LoopRecord>(&*record)) {
          lines.Loop(loop->LoopCount);
        } else if (std::holds_alternative<PlainTextRecord>(*record)) {
          controlled = false;  // a plain text block is a graphic too
        }
      } else if (block == GIFBlock::Image) {
        lines.WriteHead();
        const ImageRecord image = reader.ReadImageHead();
        ++frames;
        lines.Frame(frames, image, controlled ? &control : nullptr);
        controlled = false;
        const LZWStatus status = reader.ReadImageData(image, decoder, indices, 0);
        if (status != LZWStatus::Complete) {
          const std::string fault = lines.FrameFault(frames, status);
          if (firstFault.empty()) firstFault = fault;
        }
      } else {
        lines.WriteHead();
        if (block == GIFBlock::EndOfData) lines.Warning("missing trailer");
        break;  // what follows the trailer is not read
      }
    }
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

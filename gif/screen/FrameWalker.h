#pragma once
// Walking the frames of a GIF one at a time, each as the screen shows it once the frame is
// drawn: the disposal of the frame before applied, transparency honoured, the frame clipped to
// the screen. Memory: the screen twice (the second only for "restore to previous"), one frame's
// indices and the decoder's tables, whatever the number of frames.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gif/screen/ScreenCompositor.h"
#include "gif/stream/FrameSequence.h"
#include "gif/stream/LZWDecoder.h"

namespace leafloom {

class TStream;

/// What the walker knows of the frame it has just drawn.
struct WalkedFrame {
  /// From 0.
  std::int64_t Number = 0;
  ImagePlacement Place;
  /// Entries of the table the frame's indices refer to (its own or the global one).
  std::int32_t TableSize = 0;
  bool LocalTable = false;
  /// From the graphic control block in front of the frame; none when it has none.
  std::optional<GraphicControlRecord> Control;
  /// How its image data ended.
  LZWStatus Status = LZWStatus::Complete;
};

class FrameWalker {
 public:
  /// Reads the head at once (raising what GIFRecordReader::ReadHead raises, and "Image too
  /// large: W x H pixels" for a screen beyond the limit). The stream is borrowed.
  explicit FrameWalker(TStream& stream, ReaderLimits limits = {}, ReaderWarnings warnings = {});

  GIFFormatVersion Version() const { return frames_.Version(); }
  const LogicalScreenRecord& Screen() const { return frames_.Screen(); }
  /// The last loop block's count the walk has passed; none when none was met yet.
  std::optional<std::uint16_t> LoopCount() const { return frames_.LoopCount(); }

  /// Reads on to the next image and draws it. False once the stream ends (the trailer, the end
  /// of the data, or a byte that starts no block); Trailer() tells which.
  bool Next();
  const WalkedFrame& Frame() const { return frame_; }
  /// The screen as it shows after the frame, row after row.
  std::span<const ScreenPixel> Pixels() const { return compositor_->Pixels(); }
  /// The stream ended with its trailer.
  bool Trailer() const { return frames_.End() == SequenceEnd::Trailer; }

 private:
  FrameSequence frames_;
  LZWDecoder decoder_;
  WalkedFrame frame_;
  std::optional<ScreenCompositor> compositor_;
  std::vector<std::uint8_t> indices_;
};

}  // namespace leafloom

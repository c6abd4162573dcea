/*
 * Reads a GIF stream frame by frame on top of GIFRecordReader. The constructor reads the head and
 * keeps the global table. Each Next passes over any indices left unread, walks the extension
 * blocks and stops at an image head or at the end of the frames. Along the way it keeps the last
 * graphic control block and the last loop count. ReadIndices or SkipIndices then consume that
 * image's data, once.
 */
#include "gif/stream/FrameSequence.h"

#include <cstdio>
#include <stdexcept>
#include <variant>

#include "platform/Errors.h"

namespace leafloom {

FrameSequence::FrameSequence(TStream& stream, ReaderLimits limits, ReaderWarnings warnings,
                             ExtensionRules rules)
    : reader_(stream, limits, std::move(warnings)), limits_(limits), rules_(rules) {
  version_ = reader_.ReadHead(screen_);
  // The screen's global entries are set from the copy held here, which Table() also serves.
  globalTable_.assign(screen_.GlobalTable.Entries.begin(), screen_.GlobalTable.Entries.end());
  screen_.GlobalTable.Entries = globalTable_;
  start_ = reader_.Consumed();
}

void FrameSequence::RequireScreenWithinLimits() const {
  // Widened to 64 bits, so a 65535 x 65535 screen is compared without overflow.
  if (std::int64_t{screen_.Width} * screen_.Height > limits_.MostImagePixels)
    RaiseGifError("Image too large: " + std::to_string(screen_.Width) + " x " +
                  std::to_string(screen_.Height) + " pixels");
}

bool FrameSequence::Next() {
  if (end_ != SequenceEnd::Open) return false;
  // Indices left unread are skipped so the reader stands at the next block; whether the stream
  // ended inside them is not checked here.
  if (indicesPending_) SkipIndices();
  // Before the first image, start_ keeps the position after the head set by the constructor.
  if (number_ >= 0) start_ = reader_.Consumed();
  // Cleared for each image, so a control block with no image after it belongs to nothing; a later
  // one before the image overwrites it.
  control_.reset();
  for (;;) {
    switch (reader_.NextBlock()) {
      case GIFBlock::Extension: {
        const std::optional<ExtensionRecord> record = reader_.ReadExtension(rules_);
        if (!record) continue;
        if (const auto* control = std::get_if<GraphicControlRecord>(&*record)) control_ = *control;
        if (const auto* loop = std::get_if<LoopRecord>(&*record)) loopCount_ = loop->LoopCount;
        if (seen_) seen_(*record);
        continue;
      }
      case GIFBlock::Image:
        image_ = reader_.ReadImageHead();
        indicesPending_ = true;
        ++number_;
        return true;
      case GIFBlock::Trailer:
        end_ = SequenceEnd::Trailer;
        return false;
      case GIFBlock::EndOfData:
        end_ = SequenceEnd::EndOfData;
        return false;
      case GIFBlock::Unknown:
        end_ = SequenceEnd::StrayByte;
        return false;
    }
  }
}

bool FrameSequence::SkipIndices() {
  // The flag drops before reading, so a read that raises cannot be repeated for the same image.
  if (!indicesPending_) throw std::logic_error("FrameSequence: indices read twice");
  indicesPending_ = false;
  return reader_.SkipImageData();
}

std::span<const ColorTriple> FrameSequence::Table() const {
  return image_.LocalTable.Present() ? image_.LocalTable.Entries
                                     : std::span<const ColorTriple>(globalTable_);
}

LZWStatus FrameSequence::ReadIndices(LZWDecoder& decoder, std::span<std::uint8_t> indices,
                                     std::uint8_t fill) {
  if (!indicesPending_) throw std::logic_error("FrameSequence: indices read twice");
  indicesPending_ = false;
  return reader_.ReadImageData(image_, decoder, indices, fill);
}

LZWStatus FrameSequence::ReadIndices(LZWDecoder& decoder, std::vector<std::uint8_t>& indices,
                                     std::uint8_t fill) {
  // Multiplied as std::size_t, so two 16-bit sides cannot overflow.
  indices.resize(std::size_t{image_.Place.Width} * image_.Place.Height);
  return ReadIndices(decoder, std::span<std::uint8_t>(indices), fill);
}

std::string FrameSequence::EndWarning() const {
  switch (end_) {
    case SequenceEnd::EndOfData:
      return "missing trailer";
    case SequenceEnd::StrayByte: {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", StrayByte());
      return std::string("stray byte ") + byte +
             " where a block should start: the rest is not read";
    }
    default:
      return {};
  }
}

}  // namespace leafloom

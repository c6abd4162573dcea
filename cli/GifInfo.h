#pragma once
// What a GIF file holds, record by record, as plain lines for people and scripts: the stream's
// head, one line per frame, and what the reader found wrong. Every frame's data is decoded, so a
// damaged frame shows; memory stays that of one frame whatever the number of frames.

#include <iosfwd>
#include <string>

namespace leafloom::cli {

/// Describes the GIF file at path ("-": standard input) on out; a file that fails is one line on
/// err: the failure that ended the reading ("path: message") or the first damaged frame ("path:
/// frame N: message"). False when the file could not be read to its end or a frame's data is
/// damaged; warnings alone leave it true.
bool WriteGifInfo(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace leafloom::cli

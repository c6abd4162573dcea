#pragma once
// Source lines: ANSI text cut at its line ends, whether it comes whole or in pieces.

#include <string>
#include <string_view>
#include <vector>

namespace leafloom {

/// Lines end at CR LF, a lone CR or a lone LF; a NUL byte ends the text; a break at the very end
/// gives no empty last line.
std::vector<std::string> SplitLines(std::string_view text);

namespace detail {

/// Receives the lines a LineCutter finds: StartLine, the line's bytes in any number of calls
/// (none for an empty line), then EndLine.
class LineSink {
 public:
  virtual void StartLine() = 0;
  virtual void AddBytes(std::string_view bytes) = 0;
  virtual void EndLine() = 0;

 protected:
  ~LineSink() = default;
};

/// The lines of SplitLines for text handed over in pieces cut anywhere, even inside a CR LF.
class LineCutter {
 public:
  explicit LineCutter(LineSink& lines) : lines_(lines) {}

  /// The next piece; nothing once a NUL has ended the text.
  void Add(std::string_view text);
  /// True once a NUL has ended the text.
  bool Ended() const { return ended_; }
  /// Ends the text, and the line it stopped in.
  void Finish();

 private:
  void StartLineOnce();
  void EndLineIfAny();

  LineSink& lines_;
  bool inLine_ = false;
  bool crEnded_ = false;  // the last piece ended in a CR: an LF starting the next is its partner
  bool ended_ = false;
};

}  // namespace detail

}  // namespace leafloom

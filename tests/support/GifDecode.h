#pragma once
// An independent reading of our GIF output through giflib, so that every test can check that a
// standard decoder sees exactly what we meant to write.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace leafloom::testsupport {

/// A colour as a decoded table holds it: red, green, blue.
using RgbTriple = std::array<std::uint8_t, 3>;

struct DecodedFrame {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Interlaced = false;
  std::vector<RgbTriple> LocalColors;  ///< as stored (padded to a power of two)
  std::vector<std::uint8_t> Indices;   ///< width * height, rows from the top (deinterlaced)
  bool HasControl = false;             ///< a graphic control extension precedes the frame
  int DelayCs = 0;                     ///< its delay in hundredths of a second
  int TransparentIndex = -1;
  int Disposal = 0;
  bool HasLoop = false;  ///< a NETSCAPE2.0 block precedes the frame
  int LoopCount = -1;
  std::vector<int> ExtensionCodes;  ///< function codes of the blocks before the frame, in order
};

struct DecodedGif {
  std::string Version;  ///< "87a" or "89a"
  int ScreenWidth = 0, ScreenHeight = 0;
  int ColorResolution = 0;
  int BackgroundIndex = 0;
  std::vector<RgbTriple> GlobalColors;
  std::vector<DecodedFrame> Frames;

  /// The colour of pixel (x, y) of a frame through its active colour table.
  RgbTriple ColorAt(std::size_t frame, int x, int y) const;
  /// The colours of every pixel of a frame, rows from the top.
  std::vector<RgbTriple> FrameColors(std::size_t frame) const;
};

/// Decodes with DGifSlurp; raises std::runtime_error with giflib's error text on failure.
DecodedGif DecodeWithGiflib(std::span<const std::uint8_t> bytes);
DecodedGif DecodeFileWithGiflib(const std::string& path);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
/// The same bytes as a string (a program's output, a file a test compares as text).
std::string ReadFileText(const std::string& path);

}  // namespace leafloom::testsupport

#pragma once
// A font description as the window holds it; the text-drawing layer resolves it to a face.

#include <cstdint>
#include <string>

namespace leafloom {

struct TFont {
  std::string Name = "宋体";  ///< family name, UTF-8; "宋体" resolves to the installed song face
  std::int32_t Height = -12;  ///< negative: character (em) height in pixels
  std::uint32_t Color = 0x00FF0000;  ///< 0x00BBGGRR; blue
  std::uint8_t Charset = 134;        ///< GB2312
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  std::string File;     ///< a font file to use instead of looking the family up
  bool Smooth = false;  ///< draw outlines with smoothed edges instead of a bitmap strike

  bool operator==(const TFont&) const = default;
};

}  // namespace leafloom

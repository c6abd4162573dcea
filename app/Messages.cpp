/*
 * Holds the window's fixed texts as function-local statics, each built once on first use, plus
 * helpers that format captions and error-box text.
 */
#include "app/Messages.h"

namespace leafloom {

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // Bytes compare unsigned, so a message ending in a multi-byte character also gets its full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

const std::string& InstructionsText() {
  static const std::string text =
      "         使用说明\r\n"
      "本软件是一个纯绿色免费软件\r\n"
      "，使用本软件可以把TXT格式\r\n"
      "电子小说图书转换成GIF文件\r\n"
      "的电子图书。这种GIF文件适\r\n"
      "合在支持GIF图片播放功能的\r\n"
      "手机上使用，从而使许多想在\r\n"
      "不具有电子书功能的手机上阅\r\n"
      "读电子小说的美梦成真。\r\n"
      "  在选项中按您自己的阅读习\r\n"
      "惯设置图书的翻页速度，也可\r\n"
      "以设置字体大小和颜色；GIF文\r\n"
      "件制作好以后，可以通过USB数\r\n"
      "据线或红外线传到手机的存储卡\r\n"
      "，然后你就可以在手机上随时随\r\n"
      "地阅读心爱的电子小说了！v2.0\r\n"
      "版本增加了自动分卷功能。你可\r\n"
      "以任意设置每个GIF文件的页数。\r\n";
  return text;
}

const std::string& AboutText() {
  static const std::string text =
      "叶知秋（青溪市桂花巷12号，邮编999017）\r\n"
      " yezhiqiu@example.com";
  return text;
}

// std::to_string writes the number exactly as given, so a negative value keeps its minus sign in
// the caption.
std::string WidthCaption(std::int32_t n) { return "宽" + std::to_string(n) + "象素"; }

std::string HeightCaption(std::int32_t n) { return "高" + std::to_string(n) + "象素"; }

std::string VolumeCaption(std::int32_t n) { return "自动分卷（" + std::to_string(n) + "页/卷）"; }

}  // namespace leafloom

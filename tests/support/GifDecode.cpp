/*
 * Decodes GIF bytes with giflib into plain structs for tests to compare. DecodeWithGiflib feeds
 * giflib from memory through ReadFromMemory and lets DGifSlurp read every frame. It then copies
 * the screen, the colour tables, the pixel indices and each frame's control and loop extensions.
 * ColorAt and FrameColors resolve indices through the frame's local table, or the global one when
 * it has none.
 */
#include "tests/support/GifDecode.h"

#include <gif_lib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace leafloom::testsupport {

namespace {

// The read cursor that giflib's callback advances; it only views the caller's bytes, which must
// outlive the decode.
struct Source {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* source = static_cast<Source*>(gif->UserData);
  // Copies at most what is left, so near the end the count returned is below the one asked, and
  // past the end it is 0.
  const std::size_t left = source->bytes.size() - source->at;
  const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(count));
  std::memcpy(out, source->bytes.data() + source->at, n);
  source->at += n;
  return static_cast<int>(n);
}

std::vector<RgbTriple> ColorsOf(const ColorMapObject* map) {
  std::vector<RgbTriple> colors;
  // A missing table, global or local, becomes an empty list, which ColorAt reads as "use the
  // global table".
  if (map == nullptr) return colors;
  for (int i = 0; i < map->ColorCount; ++i)
    colors.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  return colors;
}

}  // namespace

RgbTriple DecodedGif::ColorAt(std::size_t frame, int x, int y) const {
  const DecodedFrame& f = Frames.at(frame);
  // The .at checks here and below raise std::out_of_range for a pixel outside the frame or an
  // index past the table, rather than giving a colour.
  const std::uint8_t index = f.Indices.at(static_cast<std::size_t>(y * f.Width + x));
  const std::vector<RgbTriple>& table = f.LocalColors.empty() ? GlobalColors : f.LocalColors;
  return table.at(index);
}

std::vector<RgbTriple> DecodedGif::FrameColors(std::size_t frame) const {
  const DecodedFrame& f = Frames.at(frame);
  std::vector<RgbTriple> colors;
  colors.reserve(f.Indices.size());
  for (int y = 0; y < f.Height; ++y)
    for (int x = 0; x < f.Width; ++x) colors.push_back(ColorAt(frame, x, y));
  return colors;
}

// giflib has no text for some of its codes (it answers none), so the code stands in for it.
std::string GiflibErrorText(int error) {
  const char* text = GifErrorString(error);
  return text != nullptr ? text : "giflib error " + std::to_string(error);
}

DecodedGif DecodeWithGiflib(std::span<const std::uint8_t> bytes) {
  Source source{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, ReadFromMemory, &error);
  if (gif == nullptr) throw std::runtime_error("DGifOpen: " + GiflibErrorText(error));
  // The error text is taken before DGifCloseFile, which frees the handle that holds it.
  if (DGifSlurp(gif) != GIF_OK) {
    const std::string message = "DGifSlurp: " + GiflibErrorText(gif->Error);
    DGifCloseFile(gif, &error);
    throw std::runtime_error(message);
  }
  DecodedGif result;
  // Bytes 3 to 5 of the header hold the version; input shorter than 6 bytes gets an empty one.
  result.Version =
      std::string(bytes.size() >= 6 ? reinterpret_cast<const char*>(bytes.data()) + 3 : "",
                  bytes.size() >= 6 ? 3 : 0);
  result.ScreenWidth = gif->SWidth;
  result.ScreenHeight = gif->SHeight;
  result.ColorResolution = gif->SColorResolution;
  result.BackgroundIndex = gif->SBackGroundColor;
  result.GlobalColors = ColorsOf(gif->SColorMap);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    DecodedFrame frame;
    frame.Left = image.ImageDesc.Left;
    frame.Top = image.ImageDesc.Top;
    frame.Width = image.ImageDesc.Width;
    frame.Height = image.ImageDesc.Height;
    frame.Interlaced = image.ImageDesc.Interlace;
    frame.LocalColors = ColorsOf(image.ImageDesc.ColorMap);
    const std::size_t count =
        static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height);
    // A frame with no raster bits keeps Indices empty.
    if (image.RasterBits != nullptr)
      frame.Indices.assign(image.RasterBits, image.RasterBits + count);
    for (int e = 0; e < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      // Every stored block's code is recorded, continuation blocks included, so tests can check
      // the order of blocks before the frame.
      frame.ExtensionCodes.push_back(block.Function);
      if (block.Function == GRAPHICS_EXT_FUNC_CODE) {
        GraphicsControlBlock gcb;
        // A later control block overwrites an earlier one's delay, transparency and disposal;
        // giflib gives -1 for no transparency, the same as the default.
        DGifExtensionToGCB(static_cast<std::size_t>(block.ByteCount), block.Bytes, &gcb);
        frame.HasControl = true;
        frame.DelayCs = gcb.DelayTime;
        frame.TransparentIndex = gcb.TransparentColor;
        frame.Disposal = gcb.DisposalMode;
      } else if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                 std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0) {
        frame.HasLoop = true;
        if (e + 1 < image.ExtensionBlockCount) {
          const ExtensionBlock& data = image.ExtensionBlocks[e + 1];
          // The loop sub-block starts with 1, then a little-endian count: bytes 1, 5, 1 give 5 +
          // 256 = 261.
          if (data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount >= 3 && data.Bytes[0] == 1)
            frame.LoopCount = data.Bytes[1] | (data.Bytes[2] << 8);
        }
      }
    }
    result.Frames.push_back(std::move(frame));
  }
  DGifCloseFile(gif, &error);
  return result;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened throws; an empty file gives no bytes.
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

DecodedGif DecodeFileWithGiflib(const std::string& path) {
  return DecodeWithGiflib(ReadFileBytes(path));
}

}  // namespace leafloom::testsupport

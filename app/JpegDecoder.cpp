#include "app/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <string>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "platform/Errors.h"

namespace leafloom {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg is C: an exception must not unwind through it, so its fatal errors jump back to
// DecodeJpeg, which raises once the decompressor is destroyed.
[[noreturn]] void ErrorExit(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void SilentOutput(j_common_ptr) {}

// Everything with a destructor lives outside the setjmp region; longjmp skips destructors.
bool Decode(jpeg_decompress_struct& info, ErrorManager& errors, std::span<const std::uint8_t> data,
            TJpegImage& image, std::vector<JSAMPROW>& rows) {
  if (setjmp(errors.jump)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image.Width = static_cast<std::int32_t>(info.output_width);
  image.Height = static_cast<std::int32_t>(info.output_height);
  const std::size_t stride = std::size_t{info.output_width} * 3;
  image.Rgb.resize(stride * info.output_height);
  rows.resize(info.output_height);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = image.Rgb.data() + y * stride;
  while (info.output_scanline < info.output_height) {
    jpeg_read_scanlines(&info, rows.data() + info.output_scanline,
                        info.output_height - info.output_scanline);
  }
  jpeg_finish_decompress(&info);
  // libjpeg only warns about damaged data (a cut-off file decodes as grey); we refuse it.
  if (errors.base.num_warnings > 0) {
    (*errors.base.format_message)(reinterpret_cast<j_common_ptr>(&info), errors.message);
    return false;
  }
  return true;
}

}  // namespace

TJpegImage DecodeJpeg(std::span<const std::uint8_t> data) {
  if (data.empty()) throw EInvalidGraphic("JPEG error: empty input");
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ErrorExit;
  errors.base.output_message = SilentOutput;
  TJpegImage image;
  std::vector<JSAMPROW> rows;
  const bool ok = Decode(info, errors, data, image, rows);
  jpeg_destroy_decompress(&info);
  if (!ok) throw EInvalidGraphic(std::string("JPEG error: ") + errors.message);
  return image;
}

}  // namespace leafloom

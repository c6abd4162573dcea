#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/JpegDecoder.h"
#include "platform/Errors.h"
#include "tests/support/GifDecode.h"

namespace leafloom {
namespace {

using testing::StartsWith;
using testing::ThrowsMessage;

TEST(JpegDecoder, CoverPhotographHasItsScreenUnderThePreview) {
  const auto bytes = testsupport::ReadFileBytes(LEAFLOOM_COVER_JPEG);
  const TJpegImage cover = DecodeJpeg(bytes);
  ASSERT_EQ(cover.Width, 121);
  ASSERT_EQ(cover.Height, 240);
  ASSERT_EQ(cover.Rgb.size(), 121u * 240u * 3u);
  auto at = [&](int x, int y) { return &cover.Rgb[(static_cast<std::size_t>(y) * 121 + x) * 3]; };
  // The window stretches the photograph to 273 x 409 at (24, 0), picking the nearest pixel, and
  // lays the preview over (88, 104)-(232, 280): every photograph pixel under it must be screen.
  for (int wy = 104; wy < 280; ++wy) {
    for (int wx = 88; wx < 232; ++wx) {
      const int x = (wx - 24) * 121 / 273;
      const int y = wy * 240 / 409;
      const std::uint8_t* p = at(x, y);
      ASSERT_LT(p[0] + p[1] + p[2], 3 * 90) << "photograph pixel " << x << "," << y;
    }
  }
  // Around the phone lies an 8-pixel margin of exact white, the colour the window makes
  // see-through (JPEG ringing near the phone's edge must not reach it).
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 121; ++x) {
      if (x >= 8 && x < 112 && y >= 8 && y < 232) continue;
      const std::uint8_t* p = at(x, y);
      ASSERT_EQ(p[0] + p[1] + p[2], 3 * 255) << x << "," << y;
    }
  }
  // The body is silver: light, nearly grey, not white.
  const std::uint8_t* body = at(60, 45);
  EXPECT_GT(body[0], 150);
  EXPECT_LT(body[0], 250);
  EXPECT_LT(std::abs(body[0] - body[2]), 24);
}

TEST(JpegDecoder, RejectsWhatIsNotAJpeg) {
  const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
  EXPECT_THAT([&] { DecodeJpeg(gif); }, ThrowsMessage<EInvalidGraphic>(StartsWith("JPEG error: ")));
  auto truncated = testsupport::ReadFileBytes(LEAFLOOM_COVER_JPEG);
  const std::size_t full = truncated.size();
  for (std::size_t size : {full / 2, std::size_t{40}}) {
    truncated.resize(size);
    EXPECT_THROW(DecodeJpeg(truncated), EInvalidGraphic) << size;
  }
  EXPECT_THROW(DecodeJpeg({}), EInvalidGraphic);
}

}  // namespace
}  // namespace leafloom
